#pragma once

#include <QString>

class UserDefaults;

// Where the object-storage uploads go and with which account. The endpoint is a scheme and a
// host with an optional port ("https://s3.amazonaws.com"); objects are addressed path-style.
struct S3Settings {
    QString endpoint;
    QString accessKeyID;
    QString secretAccessKey;
    QString bucket;

    // The values of "S3Endpoint", "S3AccessKeyID", "S3SecretAccessKey" and "S3Bucket", whose
    // shipped values are registered (in memory only) before they are read.
    static S3Settings fromDefaults(UserDefaults& defaults);
    static S3Settings fromDefaults();
};
