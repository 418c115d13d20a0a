#pragma once

#include "AtomicFile.h"
#include "Bytes.h"
#include "Error.h"
#include "Plist.h"
#include "QRVExport.h"
#include "Range.h"
#include "Url.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// Keys of the preset dictionary (the file format of preset files and exported presets).
QRV_EXPORT extern const char* const QRVStreamingPresetVersionKey;                  // "version"
QRV_EXPORT extern const char* const QRVStreamingPresetUniqueIDKey;                 // "uniqueID"
QRV_EXPORT extern const char* const QRVStreamingPresetDestinationKey;              // "destination"
QRV_EXPORT extern const char* const QRVStreamingPresetDestinationIconKey;          // "destinationIcon"
QRV_EXPORT extern const char* const QRVStreamingPresetStreamKeyKey;                // "key"
QRV_EXPORT extern const char* const QRVStreamingPresetURLKey;                      // "url"
QRV_EXPORT extern const char* const QRVStreamingPresetPortKey;                     // "port"
QRV_EXPORT extern const char* const QRVStreamingPresetStreamingProtocolKey;        // "streamProtocol"
QRV_EXPORT extern const char* const QRVStreamingPresetTransportProtocolKey;        // "transportProtocol"
QRV_EXPORT extern const char* const QRVStreamingPresetTransportUseBackupServerKey; // "useBackupServer"
QRV_EXPORT extern const char* const QRVStreamingPresetVideoCodecNameKey;           // "videoCodecName"
QRV_EXPORT extern const char* const QRVStreamingPresetVideoBitrateKey;             // "videoBitrate"
QRV_EXPORT extern const char* const QRVStreamingPresetVideoFramerateKey;           // "framerate"
QRV_EXPORT extern const char* const QRVStreamingPresetVideoWidthKey;               // "width"
QRV_EXPORT extern const char* const QRVStreamingPresetVideoHeightKey;              // "height"
QRV_EXPORT extern const char* const QRVStreamingPresetEncoderProfileKey;           // "encoderProfile"
QRV_EXPORT extern const char* const QRVStreamingPresetVideoQualityKey;             // "videoQuality"
QRV_EXPORT extern const char* const QRVStreamingPresetAudioCodecNameKey;           // "audioCodecName"
QRV_EXPORT extern const char* const QRVStreamingPresetAudioSamplerateKey;          // "samplerate"
QRV_EXPORT extern const char* const QRVStreamingPresetAudioBitrateKey;             // "audioBitrate"
QRV_EXPORT extern const char* const QRVStreamingPresetAudioChannelsNumberKey;      // "numberOfChannels"
QRV_EXPORT extern const char* const QRVStreamingPresetUserIDKey;                   // "userID"
QRV_EXPORT extern const char* const QRVStreamingPresetAccessTokenKey;              // "accessToken"
QRV_EXPORT extern const char* const
    QRVStreamingPresetTokenExpirationTimestampKey;                      // "accessTokenExpirationTimestamp"
QRV_EXPORT extern const char* const QRVStreamingPresetRefreshTokenKey;  // "refreshToken"
QRV_EXPORT extern const char* const QRVStreamingPresetEventSettingsKey; // "event"
QRV_EXPORT extern const char* const QRVStreamingPresetAuthLoginKey;     // "login"
QRV_EXPORT extern const char* const QRVStreamingPresetAuthPasswordKey;  // "password"

// Keys of the live-event dictionary ("event").
QRV_EXPORT extern const char* const QRVStreamingPresetEventIDKey;                    // "eventID"
QRV_EXPORT extern const char* const QRVStreamingPresetEventTitleKey;                 // "title"
QRV_EXPORT extern const char* const QRVStreamingPresetEventDescriptionKey;           // "description"
QRV_EXPORT extern const char* const QRVStreamingPresetFacebookIsContiniousStreamKey; // "fb_isContinious"
QRV_EXPORT extern const char* const QRVStreamingPresetFacebookPrivacyKey;            // "fb_privacy"
QRV_EXPORT extern const char* const QRVStreamingPresetFacebookPostToCategoryKey;     // "fb_postToCategory"
QRV_EXPORT extern const char* const QRVStreamingPresetFacebookPostToIDKey;           // "fb_postToID"
QRV_EXPORT extern const char* const QRVStreamingPresetFacebookPostToNameKey;         // "fb_postToName"
QRV_EXPORT extern const char* const QRVStreamingPresetFacebookPostToAccessTokenKey;  // "fb_postToAccessToken"

// Where preset files live and what they are called.
QRV_EXPORT extern const char* const QRVStreamingPresetFolderName;    // "Streaming Presets"
QRV_EXPORT extern const char* const QRVStreamingPresetExtensionName; // ".plist"
QRV_EXPORT extern const char* const QRVApplicationSupportFolderName; // "Quorvel"

// Keyring account texts of the secret fields; "serverLogin" names a former item, only deleted.
QRV_EXPORT extern const char* const QRVKeychainAccountStreamKey;    // "streamKey"
QRV_EXPORT extern const char* const QRVKeychainAccountPassword;     // "serverPassword"
QRV_EXPORT extern const char* const QRVKeychainAccountAccessToken;  // "accessToken"
QRV_EXPORT extern const char* const QRVKeychainAccountRefreshToken; // "refreshToken"
QRV_EXPORT extern const char* const QRVKeychainAccountLogin;        // "serverLogin"

// The streaming protocol a preset derives from its URL scheme. Other numbers may reach
// setProtocol(); they name no protocol.
enum QRVStreamingProtocol : int32_t {
    QRVStreamingProtocolNone = -1,
    QRVStreamingProtocolRTMP = 0,
    QRVStreamingProtocolRTMPS = 1,
    QRVStreamingProtocolRTSP = 2,
    QRVStreamingProtocolSRT = 10,
};

// One streaming destination with its encoding settings and secrets. Held by std::shared_ptr.
// Every getter returns a copy taken under the preset's lock, so a reader on another thread sees
// the old or the new value; the preset as a whole is used on one thread at a time.
class QRV_EXPORT QRVStreamingPreset {
public:
    // A preset with the default values and a fresh uniqueID.
    QRVStreamingPreset();
    // The defaults, then updateWithDictionary(dictionary), then setName(name).
    QRVStreamingPreset(const qrv::plist::Dict& dictionary, const std::string& name);

    QRVStreamingPreset(const QRVStreamingPreset&) = delete;
    QRVStreamingPreset& operator=(const QRVStreamingPreset&) = delete;

    static std::shared_ptr<QRVStreamingPreset> initWithDictionary(const qrv::plist::Dict& dictionary,
                                                                  const std::string& name);
    // Reads the property-list dictionary at path; an unreadable file leaves the defaults. The name
    // is the file name with every ".plist" removed. Never fails.
    static std::shared_ptr<QRVStreamingPreset> initWithContentOfFile(const std::string& path);
    // The preset an import of the file at path brings in, read as initWithContentOfFile reads it:
    // this user's own new preset, tied to no file, whose secrets are only the ones the file
    // carries (plain, or encrypted until decryptWithkey) and never read from the keyring, under
    // a new uniqueID that no keyring item can have yet.
    static std::shared_ptr<QRVStreamingPreset> initWithContentOfImportedFile(const std::string& path);
    // A new preset from settings() and name(): same uniqueID, secrets as settings() read them,
    // an empty keychain cache. A copy of a preset that does not read this user's keyring holds
    // only what its file held, and a uniqueID others may have chosen stays so in the copy until
    // setUniqueID() or a save gives it one of its own.
    std::shared_ptr<QRVStreamingPreset> copy() const;

    // The preset dictionary, entries in file order. Reads the secrets through their getters.
    qrv::plist::Dict settings() const;
    // Applies the entries present; absent, mistyped, out-of-range or non-finite entries leave
    // their field as it was.
    void updateWithDictionary(const qrv::plist::Dict& dictionary);

    // Plain fields.
    std::string name() const;
    void setName(std::string v);
    double version() const;
    void setVersion(double v);
    // The version every save writes. A preset below it is of an older format, whose file may
    // hold its secrets in plain text: the program re-saves it, and no save replaces its file
    // without a secret that the keyring has not taken.
    static constexpr double currentFormatVersion = 1.5;
    bool isOfOlderFormat() const;
    std::string uniqueID() const;
    // The caller's choice of identifier: the preset's own from then on.
    void setUniqueID(std::string v);
    std::string destination() const;
    void setDestination(std::string v);
    // The stored picture, else the picture of icon() (none in the library).
    std::optional<qrv::Bytes> destinationIconData() const;
    void setDestinationIconData(std::optional<qrv::Bytes> v);
    std::optional<qrv::Url> url() const;
    void setUrl(std::optional<qrv::Url> v);
    std::string transportProtocol() const;
    void setTransportProtocol(std::string v);
    bool useBackupServer() const;
    void setUseBackupServer(bool v);
    std::optional<std::string> authLogin() const;
    void setAuthLogin(std::optional<std::string> v);
    std::optional<std::string> userID() const;
    void setUserID(std::optional<std::string> v);
    // Seconds since 1 January 2001 00:00 UTC.
    double tokenExpirationTimestamp() const;
    void setTokenExpirationTimestamp(double v);
    std::optional<qrv::plist::Dict> eventSettings() const;
    void setEventSettings(std::optional<qrv::plist::Dict> v);
    std::string videoCodecName() const;
    void setVideoCodecName(std::string v);
    uint64_t videoBitrate() const;
    void setVideoBitrate(uint64_t v);
    uint64_t videoWidth() const;
    void setVideoWidth(uint64_t v);
    uint64_t videoHeight() const;
    void setVideoHeight(uint64_t v);
    uint64_t videoQualityIndex() const;
    void setVideoQualityIndex(uint64_t v);
    std::string audioCodecName() const;
    void setAudioCodecName(std::string v);
    uint64_t audioBitrate() const;
    void setAudioBitrate(uint64_t v);
    uint64_t audioSamplerate() const;
    void setAudioSamplerate(uint64_t v);
    uint64_t audioChannelsNumber() const;
    void setAudioChannelsNumber(uint64_t v);
    double videoFramerate() const;
    void setVideoFramerate(double v);
    std::string videoEncoderProfileName() const;
    void setVideoEncoderProfileName(std::string v);

    // Secret fields. The first read of each asks the stored secrets (the keyring) once and
    // takes the stored value when there is one; later reads answer the value in memory. A read
    // that fails (a locked keyring) is asked again next time. A preset that does not read this
    // user's keyring (see readsThisUsersKeyring()) answers the value in memory only, and so does a
    // preset whose uniqueID it made itself and never stored a secret under (no item can have it).
    // Setters change only the value in memory, and nothing when the text is equal.
    std::optional<std::string> streamKey() const;
    void setStreamKey(std::optional<std::string> v);
    std::optional<std::string> authPassword() const;
    void setAuthPassword(std::optional<std::string> v);
    std::optional<std::string> accessToken() const;
    void setAccessToken(std::optional<std::string> v);
    std::optional<std::string> refreshToken() const;
    void setRefreshToken(std::optional<std::string> v);

    // Ciphertexts of the secret fields in exported presets.
    std::optional<qrv::Bytes> streamKeyData() const;
    void setStreamKeyData(std::optional<qrv::Bytes> v);
    std::optional<qrv::Bytes> authLoginData() const;
    void setAuthLoginData(std::optional<qrv::Bytes> v);
    std::optional<qrv::Bytes> authPasswordData() const;
    void setAuthPasswordData(std::optional<qrv::Bytes> v);
    std::optional<qrv::Bytes> accessTokenData() const;
    void setAccessTokenData(std::optional<qrv::Bytes> v);
    std::optional<qrv::Bytes> refreshTokenData() const;
    void setRefreshTokenData(std::optional<qrv::Bytes> v);

    // Whether the publishing address comes from the destination's web service through an
    // account. No preset of this system does.
    bool needsToFetchURL() const;
    // The protocol of url(); QRVStreamingProtocolNone without URL or for an account preset.
    QRVStreamingProtocol protocol() const;
    // Replaces the scheme of url() by the protocol's; other numbers, or no URL, change nothing.
    void setProtocol(int32_t protocol);
    // From the scheme, compared exactly: "RTMP" is no protocol.
    static QRVStreamingProtocol protocolFromURL(const qrv::Url& url);
    // "rtmp", "rtmps", "rtsp" for 0, 1, 2; "" for every other number, 10 included.
    static std::string protocolStringFromStreamingProtocol(int32_t protocol);
    // 0 "H.264"; 1 "H.265" or "HEVC"; -1 "None"; -2 anything else.
    int32_t videoCodec() const;
    // 0 "AAC"; -1 "None"; -2 anything else.
    int32_t audioCodec() const;

    // The last path component of url(), with "%3F" and the query appended when there is one;
    // nullopt for SRT or without URL.
    std::optional<std::string> applicationName() const;
    // Replaces the path of url() by "/" + name (no path for nullopt); nothing for an "srt" URL.
    // Announces the change to the observer before and after (without URL too).
    void setApplicationName(std::optional<std::string> name);
    // Called with true before and false after a change of applicationName.
    void setApplicationNameObserver(std::function<void(bool prior)> observer);

    // The picture named after destination(); the library carries no pictures.
    std::optional<qrv::Bytes> icon() const;

    // True when every mandatory setting is there; otherwise false and, when error is given,
    // the text of the first missing one.
    bool doesContainMandatorySettingsWithErrorString(std::string* error = nullptr) const;

    // Bit-rate span for a picture height and frame rate (the width is not used).
    static qrv::Range bitrateRangeForFramerate(double framerate, uint64_t width, uint64_t height);
    // location + quality × (length ÷ 4), the division truncating.
    static uint64_t bitrateForBitrateRange(qrv::Range range, uint64_t quality);

    // A nil value given to a scalar: "videoWidth", "videoHeight", "audioBitrate" become 0,
    // "audioChannelsNumber" 1. Answers false, changing nothing, for any other key.
    bool setNilValueForKey(const std::string& key);

    // Secrets in the keyring. Each secret field is one item: service keychainServiceName() + "." +
    // the account text, account uniqueID(); written synchronizable in keychainAccessGroup().
    static std::string keychainServiceNamePrefix();
    static std::string keychainAccessGroup();
    std::string keychainServiceName() const;
    // None of these prompts: a keyring that is locked or has no default collection fails them
    // with its keychain error, and the program makes the keyring ready beforehand.
    //
    // Moves the secrets of the preset's branch into the keyring; a field is emptied in memory
    // only once its item is written. Returns the last failure (keychain domain), or nullopt.
    // Nothing for a preset of another user's file.
    std::optional<qrv::Error> saveSettingsInKeychain();
    // The keyring account texts of the items deleteKeychainData() deletes: every item that can be
    // named after an identifier (the stream key, the server password, the access and refresh
    // tokens, the login's former item), whatever the preset's branch.
    static std::vector<std::string> keychainItemAccounts();
    // Deletes the preset's items (keychainItemAccounts()); items that are not there count as
    // deleted. Returns the first failure, or nullopt. Nothing for a preset of another user's file.
    std::optional<qrv::Error> deleteKeychainData();
    // Whether the items the preset needs exist in the keyring (asked directly, memory aside);
    // when not, the account text of the last missing one goes to missing. A preset of another
    // user's file answers from the values in memory, which came from its file.
    bool canRetrieveAuthenticationDataInKeychainWithErrorString(std::string* missing = nullptr) const;
    // Reads now every secret field of the preset's branch that was not read yet, so that a copy,
    // an export or an editor made next holds them all. Returns the keychain error of a read that
    // failed (that field stays unread; a missing item is no failure), or nullopt. Called once
    // the keyring is ready, before the preset is duplicated, exported or edited: a secret that
    // cannot be read then fails that action instead of going missing from its result.
    std::optional<qrv::Error> loadSecrets();
    // The secret fields of the preset's branch (keyring account texts, in loadSecrets() order)
    // whose stored value the preset does not know: never read, or not readable when last asked.
    // None for a preset that reads nothing of this user's keyring, or whose identifier was made
    // here and never stored under.
    std::vector<std::string> unreadSecrets() const;

    // Whether the file the preset was read from is another user's (the presets folder is shared
    // by all), or was no regular file of this user's as its descriptor was read (a link, nothing
    // read). Such a preset never reads or writes this
    // user's keyring, and its file is neither saved over nor deleted; a copy() of it is this
    // user's own.
    bool isOwnedByAnotherUser() const;
    // The refusal every change of such a preset gets: it says whose the preset is.
    qrv::Error anotherUsersFileError() const;
    // Why others may have changed the file of this user's that the preset was read from: other
    // users may write it, or it has a second name (nullopt when it is this user's alone, or not
    // this user's at all). Such a preset reads nothing of this user's keyring, and nothing there
    // is written or deleted under its uniqueID, which anyone could have chosen; a save writes a
    // fresh file of this user's alone in its place, under a new uniqueID (see saveFileAtPath),
    // and deleteFile() removes its file but no keyring item.
    std::optional<std::string> whyOthersMayHaveChangedItsFile() const;
    // Whether the preset's secrets come from this user's keyring: false for another user's preset,
    // for one whose file others may have changed, and for a copy() of either, whose secrets are
    // only what that file held until it is saved (under an identifier of its own).
    bool readsThisUsersKeyring() const;

    // The preset file store. The folder of preset files (machine-wide); name() + ".plist".
    static std::string locationPath();
    // Why a name cannot be a preset's file name: it must stay one name in the shared folder. A
    // name of white space only is no name (Empty); blanks around or among other characters stay.
    enum class NameProblem { None, Empty, FolderName, Slash, NulCharacter, TooLong };
    static NameProblem nameProblem(const std::string& name);
    // The longest name, in bytes, that still makes a file name with the extension.
    static size_t maximumNameBytes();
    std::string fileName() const;
    // Creates the folder when missing (mode 1777, as every user of the machine shares it), then
    // saveFileAtPath(locationPath()).
    std::optional<qrv::Error> saveFile();
    // Secrets to the keyring, version raised to currentFormatVersion, then the file written whole
    // (temporary file and rename) with a mode no other user may write (SharedFileMode): always a
    // fresh file, never written through the one it replaces. A preset whose uniqueID others may
    // have chosen (whyOthersMayHaveChangedItsFile(), or a copy() of such a preset or of another
    // user's, its uniqueID not set since) is saved under a new uniqueID, which it keeps once saved;
    // its former identifier's keyring items are neither read, written nor deleted. A name that is
    // no single file name, a missing folder, a preset read from a broken file, a preset of
    // another user's file or something at the target that is not a regular file of this user's (a
    // link, another user's file) is refused before the keyring is touched; the write decides again
    // on the file it actually replaces, and puts back one that is not this user's.
    // When the keyring fails, the file of a current-format preset is still written, without the
    // secret (which stays in memory), and the keyring error is returned (callers route by
    // domain); a preset of an older format is then not written at all (its file may hold that
    // secret in plain text) and returns the keyring error. When the file cannot be written, the
    // items this save wrote get back what they held before (or go), so no secret is left for a
    // preset that was not saved.
    std::optional<qrv::Error> saveFileAtPath(const std::string& folder);
    // What a save in the place of other presets did.
    struct ReplaceOutcome {
        // Whether this preset was saved whole: its file written and every secret stored.
        bool saved = false;
        // Why it was not saved; once saved, the first replaced file that could not be removed.
        std::optional<qrv::Error> error;
        // Replaced presets whose files stay in the folder after the save, with their items.
        std::vector<std::shared_ptr<QRVStreamingPreset>> remaining;
    };
    // Saves this preset into the presets folder in the place of `replaced`, presets of this
    // user's whose files and secrets it takes over (an edit: the preset it was made from; an
    // import: the presets of its name). Nothing of them changes until this preset is saved whole:
    // a keyring that does not take every secret, like a file that cannot be written, leaves no
    // file written, the replaced files as they were (byte for byte) and the keyring items as they
    // were, and the error is returned. Once saved, each replaced file that stands elsewhere is
    // removed; then every item of a replaced preset of another uniqueID goes
    // (keychainItemAccounts()), and those of the same uniqueID that this preset knows it no longer
    // has, except while another file of this user's alone in the folder names that uniqueID
    // (itemsReplacingDeletes); a replaced preset whose file others may have changed keeps its
    // items (its uniqueID may be another preset's). A replaced preset of another user's file
    // refuses the whole operation before anything is done.
    ReplaceOutcome saveFileReplacing(const std::vector<std::shared_ptr<QRVStreamingPreset>>& replaced);
    // What saveFileReplacing(replaced) would take away of the user's secrets, asked of the keyring
    // now: the account texts of the secret items it would delete that hold a value and that this
    // preset does not bring, in keychainItemAccounts() order, each once. The login's former item
    // is no secret (the file holds the login). A keyring that could not be read leaves the
    // answer unknown: `unread` holds its error.
    struct SecretsTakenAway {
        std::vector<std::string> accounts;
        std::optional<qrv::Error> unread;
    };
    SecretsTakenAway
    secretsSaveFileReplacingDeletes(const std::vector<std::shared_ptr<QRVStreamingPreset>>& replaced) const;
    // Saves a preset that has no file yet (a duplicate) as saveFile() does, but never in the place
    // of anything: whatever stands at its file name (a file of anyone's, a link, a folder) refuses
    // it with EEXIST before the keyring is touched, and so does anything that appears there before
    // its file is in place, the items this save wrote then getting back what they held.
    std::optional<qrv::Error> saveNewFile();
    // The re-save that brings a file of an older format to the current one, in the file it was
    // read from; refused for a file others may have changed, which only the user's own save of
    // what they checked brings back: every secret is read first (one that cannot be read makes it write
    // nothing and return that keychain error), then it is saved as saveFile() does, writing nothing while the
    // keyring does not take the secrets.
    std::optional<qrv::Error> migrateFile();
    // Removes the keyring items, then the file (sourcePath() when known). The decision is taken
    // on what stands at that path at the time: nothing there removes nothing, not even the items
    // (they may serve the same preset under a file saved elsewhere meanwhile); anything but a
    // regular file of this user's is refused. A preset whose file others may have changed has its
    // file removed and no item: its uniqueID may be another preset's. The items stay while another file of
    // this user's in the folder names the same uniqueID (a preset file copied by hand). Items that cannot be
    // removed (a locked keyring, no keyring service) fail it before the file is touched, as does a file that
    // could not be removed; missing items are no failure. Returns the failure, or nullopt.
    std::optional<qrv::Error> deleteFile();
    // The file the preset was read from or last saved to; empty for a preset made in memory.
    std::string sourcePath() const;
    // Why the file the preset was read from gave no dictionary; nullopt when it did.
    std::optional<qrv::Error> loadError() const;

    // Password encryption of exported presets. The secret fields (and the login) become
    // AES-128-CBC ciphertexts of their text followed by suffixKey(), under a key made from the
    // password. Both operations change the preset only when every field succeeded.
    bool isEncrypted() const;
    // False for an empty password, or a text that holds the marker.
    bool encryptWithkey(const std::string& password);
    // False for a wrong password, a damaged ciphertext or a preset of version 1.01 or lower.
    bool decryptWithkey(const std::string& password);
    static std::optional<qrv::Bytes> encryptString(const std::string& text, const std::string& password);
    static std::optional<std::string> decryptedStringForData(const qrv::Bytes& data,
                                                             const std::string& password);
    // The password with "0" appended up to 16 UTF-16 code units.
    static std::string addPaddingToEncryptionKey(const std::string& password);
    static std::string encryptionKey();
    // The end-of-text marker: 16 printable ASCII bytes.
    static std::string suffixKey();

private:
    // The in-memory value of the secret field with that keyring account text.
    std::optional<std::string>& secretSlot(const std::string& account) const;
    // Through the cache; a failed read's keychain error goes to error when given.
    std::optional<std::string> secret(const std::string& account, qrv::Error* error = nullptr) const;
    void setSecret(const std::string& account, std::optional<std::string> v);
    // Reads the stored value of one secret field, by its keyring account text ("streamKey",
    // "serverPassword", "accessToken", "refreshToken"): true with the value, or with nullopt when
    // nothing is stored; false when the keyring could not be read (locked, absent). Defined
    // beside the keyring code.
    bool storedSecret(const std::string& account, std::optional<std::string>& value,
                      qrv::Error* error = nullptr) const;
    // The secret fields of the preset's branch (account texts), in the order they are written.
    std::vector<std::string> branchSecretAccounts() const;
    // A secret field written to its item, with the value it had in memory.
    struct StoredSecret {
        std::string account;
        std::string value;
    };
    // saveSettingsInKeychain; each field written goes to written when given.
    std::optional<qrv::Error> storeSecrets(std::vector<StoredSecret>* written);
    // What the items of the secret fields held (no entry when that could not be read; nullopt
    // when there was no item).
    using StoredItems = std::map<std::string, std::optional<qrv::Bytes>>;
    StoredItems storedItems() const;
    // Gives the written items back what they held before (or removes those that were not
    // there), and the secrets back to memory: the save they belonged to did not happen.
    void restoreItems(const std::vector<StoredSecret>& written, const StoredItems& before);
    // The service of the item that keeps one secret field.
    std::string keychainItemService(const std::string& account) const;
    // Forgets which fields were read, except those whose value is still only in memory.
    void clearKeychainCache();
    // Reads the preset file for initWithContentOfFile: sets sourcePath_, fileOwner_, or
    // loadError_ (logged).
    std::optional<qrv::plist::Dict> readPresetFile(const std::string& path);
    // How a save treats a keyring that does not take every secret: a file of the current format
    // is still written without them, or (Whole) nothing is written.
    enum class SaveRule { KeepsTheFileWithoutASecret, Whole };
    // What a save may put its file in place of: a file of this user's alone, or (NewName) nothing.
    enum class Placement { OverFileOfMine, NewName };
    // Saves into folder/file; `displaced` (when given) gets the file of this user's that the new
    // one took the name from, if any.
    std::optional<qrv::Error> saveFileAtPath(const std::string& folder, SaveRule rule,
                                             const std::string& file,
                                             Placement placement = Placement::OverFileOfMine,
                                             std::optional<qrv::files::FileIdentity>* displaced = nullptr);
    // The one rule for a file of this user's that others may have changed, once this user's save
    // or delete took it away from its name (`takenAway`): see the store.
    void removeOtherNamesOfFileTakenAway(const std::string& folder,
                                         const std::optional<qrv::files::FileIdentity>& takenAway);
    // The items (account texts) that saving this preset into folder in the place of `old` deletes:
    // the one rule that saveFileReplacing follows and secretsSaveFileReplacingDeletes reports.
    std::vector<std::string> itemsReplacingDeletes(const QRVStreamingPreset& old,
                                                   const std::string& folder) const;
    // The secret fields of the branch that were read and hold nothing.
    std::vector<std::string> secretsKnownToBeAbsent() const;
    // What stops this preset's file from being written into folder; checked before the keyring.
    std::optional<qrv::Error> checkSave(const std::string& folder, const std::string& file,
                                        Placement placement = Placement::OverFileOfMine) const;
    // The refusal of a save or delete that meets, at path, a file that is not this user's alone.
    qrv::Error foreignTargetError(const std::string& path) const;
    // Whose the file the preset was read from is, as its descriptor told: this user's alone;
    // this user's, but others may have changed it (they may write it, or it has a second name);
    // another user's; or not known to be a regular file of anyone's (a link, nothing read), which
    // counts as another user's.
    enum class FileOwner { ThisUser, ThisUsersNotAlone, AnotherUser, Unknown };
    std::string sourcePath_;
    std::optional<qrv::Error> loadError_;
    FileOwner fileOwner_ = FileOwner::ThisUser;
    // For ThisUsersNotAlone: why others may have changed the file, and which file that was.
    std::string notAloneBecause_;
    std::optional<qrv::files::FileIdentity> fileOthersMayHaveChanged_;
    // A copy of a preset whose secrets are not this user's keyring's: its secrets are that
    // file's, settled in memory, until a save stores them under its own identifier.
    bool copiedFromAnotherUser_ = false;
    // The uniqueID came from a file that is not this user's alone, or from a copy of a preset
    // read from one: anyone could have chosen it. Cleared by setUniqueID() and by a save, which
    // gives the preset a new one.
    bool identifierOthersMayHaveChosen_ = false;
    // Whether nothing of this user's keyring is read, written or deleted under the uniqueID: the
    // one rule for another user's file and for a uniqueID others may have chosen. Lock held.
    bool keyringClosedLocked() const;
    // What a save changes when it gives the preset a new uniqueID, so that a failed save gives it
    // back.
    struct FormerIdentity {
        std::string uniqueID;
        FileOwner fileOwner;
        bool copiedFromAnotherUser;
        bool identifierMadeHere;
    };
    // A preset whose uniqueID others may have chosen takes a new one: nullopt when it keeps its own.
    std::optional<FormerIdentity> takeNewIdentifierIfDoubtful();
    void restoreIdentity(const FormerIdentity& former);
    // The uniqueID was made by this object and nothing was stored under it yet: the keyring
    // holds no item of it. Cleared by setUniqueID() and by the first store of a secret.
    bool identifierMadeHere_ = true;
    void setUniqueIDOnly(std::string v);

    mutable std::mutex mutex_;
    // Account texts of the secret fields already read from the stored secrets (true).
    mutable std::map<std::string, bool> keychainCachedValues_;
    std::string name_;
    double version_ = currentFormatVersion;
    std::string uniqueID_;
    std::string destination_;
    std::optional<qrv::Bytes> destinationIconData_;
    std::optional<qrv::Url> url_;
    mutable std::optional<std::string> streamKey_;
    std::optional<qrv::Bytes> streamKeyData_;
    std::string transportProtocol_ = "tcp";
    bool useBackupServer_ = false;
    std::optional<std::string> authLogin_;
    std::optional<qrv::Bytes> authLoginData_;
    mutable std::optional<std::string> authPassword_;
    std::optional<qrv::Bytes> authPasswordData_;
    std::optional<std::string> userID_;
    mutable std::optional<std::string> accessToken_;
    std::optional<qrv::Bytes> accessTokenData_;
    double tokenExpirationTimestamp_ = 0;
    mutable std::optional<std::string> refreshToken_;
    std::optional<qrv::Bytes> refreshTokenData_;
    std::optional<qrv::plist::Dict> eventSettings_;
    std::string videoCodecName_ = "None";
    uint64_t videoBitrate_ = 0;
    uint64_t videoWidth_ = 0;
    uint64_t videoHeight_ = 0;
    uint64_t videoQualityIndex_ = 0;
    std::string audioCodecName_ = "None";
    uint64_t audioBitrate_ = 0;
    uint64_t audioSamplerate_ = 0;
    uint64_t audioChannelsNumber_ = 1;
    double videoFramerate_ = 0;
    std::string videoEncoderProfileName_;
    std::function<void(bool)> applicationNameObserver_;
};
