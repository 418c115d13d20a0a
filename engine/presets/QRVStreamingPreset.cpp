#include "QRVStreamingPreset.h"

#include "Uuid.h"

#include <cmath>
#include <limits>

using qrv::Bytes;
using qrv::Url;
using qrv::UrlComponents;
using qrv::plist::Dict;
using qrv::plist::Value;

const char* const QRVStreamingPresetVersionKey = "version";
const char* const QRVStreamingPresetUniqueIDKey = "uniqueID";
const char* const QRVStreamingPresetDestinationKey = "destination";
const char* const QRVStreamingPresetDestinationIconKey = "destinationIcon";
const char* const QRVStreamingPresetStreamKeyKey = "key";
const char* const QRVStreamingPresetURLKey = "url";
const char* const QRVStreamingPresetPortKey = "port";
const char* const QRVStreamingPresetStreamingProtocolKey = "streamProtocol";
const char* const QRVStreamingPresetTransportProtocolKey = "transportProtocol";
const char* const QRVStreamingPresetTransportUseBackupServerKey = "useBackupServer";
const char* const QRVStreamingPresetVideoCodecNameKey = "videoCodecName";
const char* const QRVStreamingPresetVideoBitrateKey = "videoBitrate";
const char* const QRVStreamingPresetVideoFramerateKey = "framerate";
const char* const QRVStreamingPresetVideoWidthKey = "width";
const char* const QRVStreamingPresetVideoHeightKey = "height";
const char* const QRVStreamingPresetEncoderProfileKey = "encoderProfile";
const char* const QRVStreamingPresetVideoQualityKey = "videoQuality";
const char* const QRVStreamingPresetAudioCodecNameKey = "audioCodecName";
const char* const QRVStreamingPresetAudioSamplerateKey = "samplerate";
const char* const QRVStreamingPresetAudioBitrateKey = "audioBitrate";
const char* const QRVStreamingPresetAudioChannelsNumberKey = "numberOfChannels";
const char* const QRVStreamingPresetUserIDKey = "userID";
const char* const QRVStreamingPresetAccessTokenKey = "accessToken";
const char* const QRVStreamingPresetTokenExpirationTimestampKey = "accessTokenExpirationTimestamp";
const char* const QRVStreamingPresetRefreshTokenKey = "refreshToken";
const char* const QRVStreamingPresetEventSettingsKey = "event";
const char* const QRVStreamingPresetAuthLoginKey = "login";
const char* const QRVStreamingPresetAuthPasswordKey = "password";

const char* const QRVStreamingPresetEventIDKey = "eventID";
const char* const QRVStreamingPresetEventTitleKey = "title";
const char* const QRVStreamingPresetEventDescriptionKey = "description";
const char* const QRVStreamingPresetFacebookIsContiniousStreamKey = "fb_isContinious";
const char* const QRVStreamingPresetFacebookPrivacyKey = "fb_privacy";
const char* const QRVStreamingPresetFacebookPostToCategoryKey = "fb_postToCategory";
const char* const QRVStreamingPresetFacebookPostToIDKey = "fb_postToID";
const char* const QRVStreamingPresetFacebookPostToNameKey = "fb_postToName";
const char* const QRVStreamingPresetFacebookPostToAccessTokenKey = "fb_postToAccessToken";

const char* const QRVStreamingPresetFolderName = "Streaming Presets";
const char* const QRVStreamingPresetExtensionName = ".plist";
const char* const QRVApplicationSupportFolderName = "Quorvel";

namespace {

// Keyring account texts of the secret fields.
const std::string accountStreamKey = "streamKey";
const std::string accountPassword = "serverPassword";
const std::string accountAccessToken = "accessToken";
const std::string accountRefreshToken = "refreshToken";

// A number entry read as a 32-bit unsigned integer. Values outside 0..2^32-1 and non-finite
// reals are refused instead of being wrapped.
std::optional<uint64_t> readUInt32(const Value& v) {
    if (auto i = v.integer()) {
        const int64_t s = i->asSigned();
        if (s < 0 || s > std::numeric_limits<uint32_t>::max()) {
            return std::nullopt;
        }
        return static_cast<uint64_t>(s);
    }
    if (auto b = v.boolean()) {
        return *b ? 1 : 0;
    }
    if (auto r = v.real()) {
        if (!std::isfinite(*r) || *r <= -1.0 || *r >= 4294967296.0) {
            return std::nullopt;
        }
        return static_cast<uint64_t>(std::trunc(*r) < 0 ? 0 : std::trunc(*r));
    }
    return std::nullopt;
}

// A number entry read as a double, truncated to an unsigned integer. Integers that the writer
// would store as negatives (2^63 and above) are out of range, so what is read is written back
// unchanged.
std::optional<uint64_t> readTruncatedUnsigned(const Value& v) {
    if (auto i = v.integer()) {
        const int64_t s = i->asSigned();
        return s < 0 ? std::nullopt : std::optional<uint64_t>(static_cast<uint64_t>(s));
    }
    if (auto b = v.boolean()) {
        return *b ? 1 : 0;
    }
    if (auto r = v.real()) {
        if (!std::isfinite(*r) || *r <= -1.0 || *r >= 9223372036854775808.0) {
            return std::nullopt;
        }
        const double t = std::trunc(*r);
        return static_cast<uint64_t>(t < 0 ? 0 : t);
    }
    return std::nullopt;
}

std::optional<double> readDouble(const Value& v) {
    auto n = v.number();
    if (!n || !std::isfinite(*n)) {
        return std::nullopt;
    }
    return n;
}

std::optional<bool> readBool(const Value& v) {
    if (auto b = v.boolean()) {
        return *b;
    }
    if (auto n = readDouble(v)) {
        return *n != 0;
    }
    return std::nullopt;
}

const std::string* readString(const Dict& d, const char* key) {
    const Value* v = d.find(key);
    return v ? v->string() : nullptr;
}

// A path component as URL components would write it: the characters a path may hold stay,
// everything else is percent-encoded.
std::string encodePath(const std::string& text) {
    return qrv::percentEncode(text, "!$&'()*+,;=:@/");
}

} // namespace

QRVStreamingPreset::QRVStreamingPreset() : uniqueID_(qrv::makeUUID()) {}

QRVStreamingPreset::QRVStreamingPreset(const Dict& dictionary, const std::string& name)
    : QRVStreamingPreset() {
    updateWithDictionary(dictionary);
    setName(name);
}

std::shared_ptr<QRVStreamingPreset> QRVStreamingPreset::initWithDictionary(const Dict& dictionary,
                                                                           const std::string& name) {
    return std::make_shared<QRVStreamingPreset>(dictionary, name);
}

std::shared_ptr<QRVStreamingPreset> QRVStreamingPreset::initWithContentOfFile(const std::string& path) {
    auto preset = std::make_shared<QRVStreamingPreset>();
    if (auto d = preset->readPresetFile(path)) {
        preset->updateWithDictionary(*d);
    }
    {
        // Set once the dictionary has given the identifier: a file that is not this user's alone
        // may hold any.
        std::lock_guard lock(preset->mutex_);
        preset->identifierOthersMayHaveChosen_ = preset->fileOwner_ != FileOwner::ThisUser;
    }
    std::string name = path.substr(path.rfind('/') + 1);
    const std::string ext = QRVStreamingPresetExtensionName;
    // One pass, as a replace-all: text joined by a removal is not searched again.
    for (size_t at = name.find(ext); at != std::string::npos; at = name.find(ext, at)) {
        name.erase(at, ext.size());
    }
    preset->setName(std::move(name));
    return preset;
}

std::shared_ptr<QRVStreamingPreset> QRVStreamingPreset::copy() const {
    auto c = std::make_shared<QRVStreamingPreset>(settings(), name());
    bool fileSecretsOnly = false;
    bool identifierDoubtful = false;
    std::optional<qrv::files::FileIdentity> doubtfulFile;
    {
        std::lock_guard lock(mutex_);
        fileSecretsOnly = keyringClosedLocked() || copiedFromAnotherUser_;
        identifierDoubtful = identifierOthersMayHaveChosen_;
        doubtfulFile = fileOthersMayHaveChanged_;
    }
    std::lock_guard lock(c->mutex_);
    c->identifierOthersMayHaveChosen_ = identifierDoubtful;
    // The copy an edit saves in the place of its preset takes that file away as the preset would.
    c->fileOthersMayHaveChanged_ = doubtfulFile;
    if (fileSecretsOnly) {
        // The copy is this user's own, but its secrets are the ones the file held: under the same
        // uniqueID, this user's keyring may hold secrets of another preset.
        c->copiedFromAnotherUser_ = true;
        for (const auto& account :
             {accountStreamKey, accountPassword, accountAccessToken, accountRefreshToken}) {
            c->keychainCachedValues_[account] = true;
        }
    }
    return c;
}

Dict QRVStreamingPreset::settings() const {
    Dict d;
    d.set(QRVStreamingPresetVersionKey, version());
    d.set(QRVStreamingPresetUniqueIDKey, uniqueID());
    d.set(QRVStreamingPresetDestinationKey, destination());
    if (auto icon = destinationIconData()) {
        d.set(QRVStreamingPresetDestinationIconKey, std::move(*icon));
    }
    if (auto key = streamKey()) {
        d.set(QRVStreamingPresetStreamKeyKey, std::move(*key));
    } else if (auto keyData = streamKeyData()) {
        d.set(QRVStreamingPresetStreamKeyKey, std::move(*keyData));
    }
    if (auto u = url()) {
        d.set(QRVStreamingPresetURLKey, u->absoluteString());
    }
    d.set(QRVStreamingPresetTransportProtocolKey, transportProtocol());
    d.set(QRVStreamingPresetTransportUseBackupServerKey, useBackupServer());
    d.set(QRVStreamingPresetVideoCodecNameKey, videoCodecName());
    d.set(QRVStreamingPresetVideoBitrateKey, videoBitrate());
    d.set(QRVStreamingPresetVideoFramerateKey, videoFramerate());
    d.set(QRVStreamingPresetVideoWidthKey, videoWidth());
    d.set(QRVStreamingPresetVideoHeightKey, videoHeight());
    d.set(QRVStreamingPresetEncoderProfileKey, videoEncoderProfileName());
    d.set(QRVStreamingPresetVideoQualityKey, videoQualityIndex());
    d.set(QRVStreamingPresetAudioCodecNameKey, audioCodecName());
    d.set(QRVStreamingPresetAudioSamplerateKey, audioSamplerate());
    d.set(QRVStreamingPresetAudioBitrateKey, audioBitrate());
    d.set(QRVStreamingPresetAudioChannelsNumberKey, audioChannelsNumber());
    if (needsToFetchURL()) {
        if (auto id = userID()) {
            d.set(QRVStreamingPresetUserIDKey, std::move(*id));
        }
        if (auto token = accessToken()) {
            d.set(QRVStreamingPresetAccessTokenKey, std::move(*token));
        } else if (auto tokenData = accessTokenData()) {
            d.set(QRVStreamingPresetAccessTokenKey, std::move(*tokenData));
        }
        d.set(QRVStreamingPresetTokenExpirationTimestampKey, tokenExpirationTimestamp());
        if (auto token = refreshToken()) {
            d.set(QRVStreamingPresetRefreshTokenKey, std::move(*token));
        } else if (auto tokenData = refreshTokenData()) {
            d.set(QRVStreamingPresetRefreshTokenKey, std::move(*tokenData));
        }
        if (auto event = eventSettings()) {
            d.set(QRVStreamingPresetEventSettingsKey, std::move(*event));
        }
    } else {
        if (auto login = authLogin()) {
            d.set(QRVStreamingPresetAuthLoginKey, std::move(*login));
        } else if (auto loginData = authLoginData()) {
            d.set(QRVStreamingPresetAuthLoginKey, std::move(*loginData));
        }
        if (auto password = authPassword()) {
            d.set(QRVStreamingPresetAuthPasswordKey, std::move(*password));
        } else if (auto passwordData = authPasswordData()) {
            d.set(QRVStreamingPresetAuthPasswordKey, std::move(*passwordData));
        }
    }
    return d;
}

void QRVStreamingPreset::updateWithDictionary(const Dict& d) {
    auto number = [&](const char* key, auto read, auto apply) {
        if (const Value* v = d.find(key)) {
            if (auto n = read(*v)) {
                apply(*n);
            }
        }
    };
    // A secret entry: text is the plain value, data its ciphertext; other types are ignored.
    auto secret = [&](const char* key, auto setText, auto setData) {
        const Value* v = d.find(key);
        if (!v) {
            return;
        }
        if (const std::string* s = v->string()) {
            (this->*setText)(*s);
        } else if (const Bytes* b = v->data()) {
            (this->*setData)(*b);
        }
    };

    number(QRVStreamingPresetVersionKey, readDouble, [&](double n) { setVersion(n); });
    // An empty identifier would name keyring items of no preset: the fresh one stays.
    if (auto s = readString(d, QRVStreamingPresetUniqueIDKey); s && !s->empty()) {
        setUniqueID(*s);
    }
    if (auto s = readString(d, QRVStreamingPresetDestinationKey)) {
        setDestination(*s);
    }
    if (auto s = readString(d, QRVStreamingPresetURLKey)) {
        setUrl(Url::parse(*s));
    }

    if (isOfOlderFormat()) {
        // Files before the current format kept the port and the scheme beside the URL.
        number(QRVStreamingPresetPortKey, readUInt32, [&](uint64_t port) {
            auto u = url();
            if (!u || port > 65535) {
                return;
            }
            UrlComponents c = UrlComponents::from(*u);
            c.port = static_cast<int>(port);
            if (auto rebuilt = c.url()) {
                setUrl(std::move(rebuilt));
            }
        });
        auto scheme = readString(d, QRVStreamingPresetStreamingProtocolKey);
        if (auto u = url(); scheme && u) {
            UrlComponents c = UrlComponents::from(*u);
            c.scheme = *scheme;
            if (auto rebuilt = c.url(); rebuilt && rebuilt->scheme() == *scheme) {
                setUrl(std::move(rebuilt));
            }
        }
    }

    secret(QRVStreamingPresetStreamKeyKey, &QRVStreamingPreset::setStreamKey,
           &QRVStreamingPreset::setStreamKeyData);
    if (auto s = readString(d, QRVStreamingPresetTransportProtocolKey)) {
        setTransportProtocol(*s);
    }
    number(QRVStreamingPresetTransportUseBackupServerKey, readBool, [&](bool b) { setUseBackupServer(b); });
    if (auto s = readString(d, QRVStreamingPresetVideoCodecNameKey)) {
        setVideoCodecName(*s);
    }
    number(QRVStreamingPresetVideoBitrateKey, readUInt32, [&](uint64_t n) { setVideoBitrate(n); });
    number(QRVStreamingPresetVideoFramerateKey, readDouble, [&](double n) { setVideoFramerate(n); });
    number(QRVStreamingPresetVideoWidthKey, readUInt32, [&](uint64_t n) { setVideoWidth(n); });
    number(QRVStreamingPresetVideoHeightKey, readUInt32, [&](uint64_t n) { setVideoHeight(n); });
    if (auto s = readString(d, QRVStreamingPresetEncoderProfileKey)) {
        setVideoEncoderProfileName(*s);
    }
    number(QRVStreamingPresetVideoQualityKey, readUInt32, [&](uint64_t n) { setVideoQualityIndex(n); });
    if (auto s = readString(d, QRVStreamingPresetAudioCodecNameKey)) {
        setAudioCodecName(*s);
    }
    number(QRVStreamingPresetAudioSamplerateKey, readTruncatedUnsigned,
           [&](uint64_t n) { setAudioSamplerate(n); });
    number(QRVStreamingPresetAudioBitrateKey, readUInt32, [&](uint64_t n) { setAudioBitrate(n); });
    number(QRVStreamingPresetAudioChannelsNumberKey, readUInt32,
           [&](uint64_t n) { setAudioChannelsNumber(n); });
    if (auto s = readString(d, QRVStreamingPresetUserIDKey)) {
        setUserID(*s);
    }
    secret(QRVStreamingPresetAccessTokenKey, &QRVStreamingPreset::setAccessToken,
           &QRVStreamingPreset::setAccessTokenData);
    number(QRVStreamingPresetTokenExpirationTimestampKey, readDouble,
           [&](double n) { setTokenExpirationTimestamp(n); });
    secret(QRVStreamingPresetRefreshTokenKey, &QRVStreamingPreset::setRefreshToken,
           &QRVStreamingPreset::setRefreshTokenData);
    if (const Value* v = d.find(QRVStreamingPresetEventSettingsKey); v && v->dict()) {
        setEventSettings(*v->dict());
    }
    secret(QRVStreamingPresetAuthLoginKey, &QRVStreamingPreset::setAuthLogin,
           &QRVStreamingPreset::setAuthLoginData);
    secret(QRVStreamingPresetAuthPasswordKey, &QRVStreamingPreset::setAuthPassword,
           &QRVStreamingPreset::setAuthPasswordData);
}

#define QRV_PRESET_PROPERTY(Type, getter, setter, member)                                                    \
    Type QRVStreamingPreset::getter() const {                                                                \
        std::lock_guard lock(mutex_);                                                                        \
        return member;                                                                                       \
    }                                                                                                        \
    void QRVStreamingPreset::setter(Type v) {                                                                \
        std::lock_guard lock(mutex_);                                                                        \
        member = std::move(v);                                                                               \
    }

QRV_PRESET_PROPERTY(std::string, name, setName, name_)
QRV_PRESET_PROPERTY(double, version, setVersion, version_)
QRV_PRESET_PROPERTY(std::string, uniqueID, setUniqueIDOnly, uniqueID_)

void QRVStreamingPreset::setUniqueID(std::string v) {
    setUniqueIDOnly(std::move(v));
    std::lock_guard lock(mutex_);
    identifierMadeHere_ = false;
    identifierOthersMayHaveChosen_ = false;
}
QRV_PRESET_PROPERTY(std::string, destination, setDestination, destination_)
QRV_PRESET_PROPERTY(std::optional<Url>, url, setUrl, url_)
QRV_PRESET_PROPERTY(std::string, transportProtocol, setTransportProtocol, transportProtocol_)
QRV_PRESET_PROPERTY(bool, useBackupServer, setUseBackupServer, useBackupServer_)
QRV_PRESET_PROPERTY(std::optional<std::string>, authLogin, setAuthLogin, authLogin_)
QRV_PRESET_PROPERTY(std::optional<std::string>, userID, setUserID, userID_)
QRV_PRESET_PROPERTY(double, tokenExpirationTimestamp, setTokenExpirationTimestamp, tokenExpirationTimestamp_)
QRV_PRESET_PROPERTY(std::optional<Dict>, eventSettings, setEventSettings, eventSettings_)
QRV_PRESET_PROPERTY(std::string, videoCodecName, setVideoCodecName, videoCodecName_)
QRV_PRESET_PROPERTY(uint64_t, videoBitrate, setVideoBitrate, videoBitrate_)
QRV_PRESET_PROPERTY(uint64_t, videoWidth, setVideoWidth, videoWidth_)
QRV_PRESET_PROPERTY(uint64_t, videoHeight, setVideoHeight, videoHeight_)
QRV_PRESET_PROPERTY(uint64_t, videoQualityIndex, setVideoQualityIndex, videoQualityIndex_)
QRV_PRESET_PROPERTY(std::string, audioCodecName, setAudioCodecName, audioCodecName_)
QRV_PRESET_PROPERTY(uint64_t, audioBitrate, setAudioBitrate, audioBitrate_)
QRV_PRESET_PROPERTY(uint64_t, audioSamplerate, setAudioSamplerate, audioSamplerate_)
QRV_PRESET_PROPERTY(uint64_t, audioChannelsNumber, setAudioChannelsNumber, audioChannelsNumber_)
QRV_PRESET_PROPERTY(double, videoFramerate, setVideoFramerate, videoFramerate_)
QRV_PRESET_PROPERTY(std::string, videoEncoderProfileName, setVideoEncoderProfileName,
                    videoEncoderProfileName_)
QRV_PRESET_PROPERTY(std::optional<Bytes>, streamKeyData, setStreamKeyData, streamKeyData_)
QRV_PRESET_PROPERTY(std::optional<Bytes>, authLoginData, setAuthLoginData, authLoginData_)
QRV_PRESET_PROPERTY(std::optional<Bytes>, authPasswordData, setAuthPasswordData, authPasswordData_)
QRV_PRESET_PROPERTY(std::optional<Bytes>, accessTokenData, setAccessTokenData, accessTokenData_)
QRV_PRESET_PROPERTY(std::optional<Bytes>, refreshTokenData, setRefreshTokenData, refreshTokenData_)

#undef QRV_PRESET_PROPERTY

std::optional<Bytes> QRVStreamingPreset::destinationIconData() const {
    {
        std::lock_guard lock(mutex_);
        if (destinationIconData_) {
            return destinationIconData_;
        }
    }
    return icon();
}

void QRVStreamingPreset::setDestinationIconData(std::optional<Bytes> v) {
    std::lock_guard lock(mutex_);
    destinationIconData_ = std::move(v);
}

std::optional<Bytes> QRVStreamingPreset::icon() const {
    return std::nullopt;
}

std::optional<std::string>& QRVStreamingPreset::secretSlot(const std::string& account) const {
    if (account == accountStreamKey) {
        return streamKey_;
    }
    if (account == accountPassword) {
        return authPassword_;
    }
    if (account == accountAccessToken) {
        return accessToken_;
    }
    return refreshToken_;
}

std::optional<std::string> QRVStreamingPreset::secret(const std::string& account, qrv::Error* error) const {
    {
        std::lock_guard lock(mutex_);
        // A preset of a file others may have changed never reads this user's keyring: its secrets
        // are its file's.
        if (keychainCachedValues_.count(account) || keyringClosedLocked()) {
            return secretSlot(account);
        }
        // No item can be named after an identifier made here and never saved: nothing to ask
        // (and nothing to wait for, should the keyring not answer).
        if (identifierMadeHere_) {
            keychainCachedValues_[account] = true;
            return secretSlot(account);
        }
    }
    // The keyring is asked without holding the lock: it may take a while.
    std::optional<std::string> stored;
    const bool read = storedSecret(account, stored, error);
    std::lock_guard lock(mutex_);
    if (keychainCachedValues_.count(account)) {
        return secretSlot(account); // set meanwhile: the new value wins
    }
    // A failed read (locked or absent keyring) is not "nothing stored": the next call asks again.
    if (read) {
        if (stored) {
            secretSlot(account) = std::move(stored);
        }
        keychainCachedValues_[account] = true;
    }
    return secretSlot(account);
}

void QRVStreamingPreset::setSecret(const std::string& account, std::optional<std::string> v) {
    std::lock_guard lock(mutex_);
    auto& slot = secretSlot(account);
    if (slot != v) {
        slot = std::move(v);
    }
    // A value set in memory is the one to keep: a later first read must not replace it with
    // what the keyring held before.
    keychainCachedValues_[account] = true;
}

std::optional<std::string> QRVStreamingPreset::streamKey() const {
    return secret(accountStreamKey);
}
void QRVStreamingPreset::setStreamKey(std::optional<std::string> v) {
    setSecret(accountStreamKey, std::move(v));
}
std::optional<std::string> QRVStreamingPreset::authPassword() const {
    return secret(accountPassword);
}
void QRVStreamingPreset::setAuthPassword(std::optional<std::string> v) {
    setSecret(accountPassword, std::move(v));
}
std::optional<std::string> QRVStreamingPreset::accessToken() const {
    return secret(accountAccessToken);
}
void QRVStreamingPreset::setAccessToken(std::optional<std::string> v) {
    setSecret(accountAccessToken, std::move(v));
}
std::optional<std::string> QRVStreamingPreset::refreshToken() const {
    return secret(accountRefreshToken);
}
void QRVStreamingPreset::setRefreshToken(std::optional<std::string> v) {
    setSecret(accountRefreshToken, std::move(v));
}

bool QRVStreamingPreset::needsToFetchURL() const {
    return false;
}

QRVStreamingProtocol QRVStreamingPreset::protocol() const {
    if (needsToFetchURL()) {
        return QRVStreamingProtocolNone;
    }
    auto u = url();
    return u ? protocolFromURL(*u) : QRVStreamingProtocolNone;
}

void QRVStreamingPreset::setProtocol(int32_t protocol) {
    auto u = url();
    if (!u) {
        return;
    }
    UrlComponents c = UrlComponents::from(*u);
    switch (protocol) {
    case QRVStreamingProtocolRTMP:
        c.scheme = "rtmp";
        break;
    case QRVStreamingProtocolRTMPS:
        c.scheme = "rtmps";
        break;
    case QRVStreamingProtocolRTSP:
        c.scheme = "rtsp";
        break;
    case QRVStreamingProtocolSRT:
        c.scheme = "srt";
        break;
    default:
        return;
    }
    auto rebuilt = c.url();
    if (rebuilt && rebuilt->absoluteString() != u->absoluteString()) {
        setUrl(std::move(rebuilt));
    }
}

QRVStreamingProtocol QRVStreamingPreset::protocolFromURL(const Url& url) {
    const auto& scheme = url.scheme();
    if (!scheme) {
        return QRVStreamingProtocolNone;
    }
    if (*scheme == "rtsp") {
        return QRVStreamingProtocolRTSP;
    }
    if (*scheme == "rtmp") {
        return QRVStreamingProtocolRTMP;
    }
    if (*scheme == "rtmps") {
        return QRVStreamingProtocolRTMPS;
    }
    if (*scheme == "srt") {
        return QRVStreamingProtocolSRT;
    }
    return QRVStreamingProtocolNone;
}

std::string QRVStreamingPreset::protocolStringFromStreamingProtocol(int32_t protocol) {
    static const char* const names[] = {"rtmp", "rtmps", "rtsp"};
    return protocol >= 0 && protocol < 3 ? names[protocol] : "";
}

int32_t QRVStreamingPreset::videoCodec() const {
    const auto name = videoCodecName();
    if (name == "H.264") {
        return 0;
    }
    if (name == "H.265" || name == "HEVC") {
        return 1;
    }
    return name == "None" ? -1 : -2;
}

int32_t QRVStreamingPreset::audioCodec() const {
    const auto name = audioCodecName();
    if (name == "AAC") {
        return 0;
    }
    return name == "None" ? -1 : -2;
}

std::optional<std::string> QRVStreamingPreset::applicationName() const {
    if (protocol() == QRVStreamingProtocolSRT) {
        return std::nullopt;
    }
    auto u = url();
    if (!u) {
        return std::nullopt;
    }
    std::string name = u->lastPathComponent();
    if (u->query() && !u->query()->empty()) {
        name += "%3F" + *u->query();
    }
    return name;
}

void QRVStreamingPreset::setApplicationName(std::optional<std::string> name) {
    auto u = url();
    if (u && u->scheme() == "srt") {
        return;
    }
    std::function<void(bool)> observer;
    {
        std::lock_guard lock(mutex_);
        observer = applicationNameObserver_;
    }
    if (observer) {
        observer(true);
    }
    if (u) {
        UrlComponents c = UrlComponents::from(*u);
        c.path = name ? "/" + encodePath(*name) : std::string();
        if (auto rebuilt = c.url()) {
            setUrl(std::move(rebuilt));
        }
    }
    if (observer) {
        observer(false);
    }
}

void QRVStreamingPreset::setApplicationNameObserver(std::function<void(bool prior)> observer) {
    std::lock_guard lock(mutex_);
    applicationNameObserver_ = std::move(observer);
}

bool QRVStreamingPreset::doesContainMandatorySettingsWithErrorString(std::string* error) const {
    const char* missing = nullptr;
    if (destination().empty()) {
        missing = "destination is missing";
    } else if (!url() && !needsToFetchURL()) {
        missing = "url is missing";
    } else if (videoCodec() == -1) {
        missing = "video codec name is missing";
    } else if (videoEncoderProfileName().empty()) {
        missing = "video encoder profile name is missing";
    } else if (videoQualityIndex() >= 5) {
        missing = "video quality is not valid";
    } else if (audioCodec() == -1) {
        missing = "audio encoder is missing";
    }
    if (!missing) {
        return true;
    }
    if (error) {
        *error = missing;
    }
    return false;
}

qrv::Range QRVStreamingPreset::bitrateRangeForFramerate(double framerate, uint64_t, uint64_t height) {
    struct Row {
        uint64_t maxHeight, low, high, lowFast, highFast;
    };
    static constexpr Row rows[] = {
        {240, 300, 700, 300, 700},          {360, 400, 1000, 400, 1000},    {480, 500, 2000, 500, 2000},
        {720, 1500, 4000, 2250, 6000},      {1080, 3000, 6000, 4500, 9000}, {1440, 6000, 13000, 9000, 18000},
        {2160, 13000, 34000, 20000, 51000},
    };
    const bool fast = framerate > 30;
    for (const Row& r : rows) {
        if (height <= r.maxHeight) {
            const uint64_t low = fast ? r.lowFast : r.low;
            const uint64_t high = fast ? r.highFast : r.high;
            return {low, high - low};
        }
    }
    return {};
}

uint64_t QRVStreamingPreset::bitrateForBitrateRange(qrv::Range range, uint64_t quality) {
    return range.location + quality * (range.length / 4);
}

bool QRVStreamingPreset::setNilValueForKey(const std::string& key) {
    if (key == "videoWidth") {
        setVideoWidth(0);
    } else if (key == "videoHeight") {
        setVideoHeight(0);
    } else if (key == "audioBitrate") {
        setAudioBitrate(0);
    } else if (key == "audioChannelsNumber") {
        setAudioChannelsNumber(1);
    } else {
        return false;
    }
    return true;
}
