#pragma once

#include <QString>

#include <chrono>

class UserDefaults;

// The B2 account and bucket that support archives go to, handed to the uploader and its tasks.
struct B2Settings {
    // The account authorisation address (B2 native API, version 2).
    QString authorizeURL;
    // "<application key ID>:<application key>".
    QString credential;
    QString bucketID;
    // The public download address of the bucket, ending with a slash; a file name is appended.
    QString downloadBaseURL;
    // Parts of a large file sent at once; 0 sends them all together.
    int maxPartsInFlight = 4;
    // A request that moves no byte for this long ends as a network failure.
    std::chrono::milliseconds transferTimeout{60000};

    // The keys "B2AuthorizeURL", "B2Credential", "B2BucketID" and "B2DownloadBaseURL" of the
    // user defaults, whose built-in values are registered here and never written.
    static B2Settings fromDefaults(UserDefaults& defaults);
    // The built-in values (a placeholder account).
    static B2Settings builtIn();
    static B2Settings fromDefaults();
};
