#pragma once

/// The outside services, as numbers. They are also the "type" of a stored authorization, so they never change.
enum KXRemoteServiceType : int {
    kKXRemoteServiceNone = 0,
    kKXRemoteServiceGoogle = 1,
    kKXRemoteServiceDropbox = 2,
    kKXRemoteServiceSmugMug = 3,
    kKXRemoteServiceBackblaze = 4,
    kKXRemoteServiceFlickr = 5,
};
