#include "QRVKeychain.h"

namespace {

QRVKeychainQuery queryFor(const QRVKeychain::Text& service, const QRVKeychain::Text& account) {
    QRVKeychainQuery q;
    q.setService(service);
    q.setAccount(account);
    return q;
}

} // namespace

QRVKeychain::Text QRVKeychain::passwordForService(const Text& service, const Text& account,
                                                  qrv::Error* error) {
    auto q = queryFor(service, account);
    return q.fetch(error) ? q.password() : std::nullopt;
}

std::optional<qrv::Bytes> QRVKeychain::passwordDataForService(const Text& service, const Text& account,
                                                              qrv::Error* error) {
    auto q = queryFor(service, account);
    return q.fetch(error) ? q.passwordData() : std::nullopt;
}

bool QRVKeychain::deletePasswordForService(const Text& service, const Text& account, qrv::Error* error) {
    return queryFor(service, account).deleteItem(error);
}

bool QRVKeychain::setPassword(const Text& password, const Text& service, const Text& account,
                              qrv::Error* error) {
    auto q = queryFor(service, account);
    q.setPassword(password);
    return q.save(error);
}

bool QRVKeychain::setPassword(const Text& password, const Text& service, const Text& account,
                              const Text& accessGroup, qrv::Error* error) {
    auto q = queryFor(service, account);
    q.setPassword(password);
    q.setAccessGroup(accessGroup);
    q.setSynchronizationMode(QRVKeychainQuerySynchronizationMode::Yes);
    return q.save(error);
}

bool QRVKeychain::setPasswordData(const std::optional<qrv::Bytes>& password, const Text& service,
                                  const Text& account, qrv::Error* error) {
    auto q = queryFor(service, account);
    q.setPasswordData(password);
    return q.save(error);
}

std::optional<std::vector<QRVKeychain::Attributes>> QRVKeychain::allAccounts(qrv::Error* error) {
    return QRVKeychainQuery().fetchAll(error);
}

std::optional<std::vector<QRVKeychain::Attributes>> QRVKeychain::accountsForService(const Text& service,
                                                                                    qrv::Error* error) {
    QRVKeychainQuery q;
    q.setService(service);
    return q.fetchAll(error);
}

bool QRVKeychain::lockKeychain(qrv::Error* error) {
    return QRVKeychainQuery::report(qrv::keychain::lockDefaultCollection(), error);
}
