#pragma once

// The status codes that only the catalog database uses.

/// Another process, or another store of this one, has the database open. This is the system's sharing violation.
inline constexpr int kKXErrDatabaseInUse = 32;
inline constexpr int kKXErrNoValidator = 1036;
/// The parameters name no usable datastore.
inline constexpr int kKXErrDatastoreSettings = 1044;
/// An item is of another class than was asked for, or of a type that has no class.
inline constexpr int kKXErrWrongItemClass = 1076;
