/*
 * Builds the object-storage settings from the user defaults, after registering shipped values for
 * the four keys.
 */
#include "S3Settings.h"

#include "UserDefaults.h"

#include <QVariantMap>

S3Settings S3Settings::fromDefaults(UserDefaults& defaults) {
    // Registration runs on every call, before any read, so each key has a value even when it was
    // never set.
    defaults.registerDefaults(QVariantMap{
        {QStringLiteral("S3Endpoint"), QStringLiteral("https://s3.amazonaws.com")},
        {QStringLiteral("S3AccessKeyID"), QStringLiteral("CBBNSE6ZFKL1PQZ8HAN6")},
        {QStringLiteral("S3SecretAccessKey"), QStringLiteral("p3Ro0Vq8Wp5Bm0Je2Mb1Ml9Oj2Ew3Nd+Wf2Hm4Xr")},
        {QStringLiteral("S3Bucket"), QStringLiteral("quorvel-support")},
    });
    return S3Settings{defaults.stringForKey(QStringLiteral("S3Endpoint")),
                      defaults.stringForKey(QStringLiteral("S3AccessKeyID")),
                      defaults.stringForKey(QStringLiteral("S3SecretAccessKey")),
                      defaults.stringForKey(QStringLiteral("S3Bucket"))};
}

// Reads from the program's standard defaults.
S3Settings S3Settings::fromDefaults() {
    return fromDefaults(UserDefaults::standardUserDefaults());
}
