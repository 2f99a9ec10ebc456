#pragma once
// The current user's registry on Windows, in the shape the settings store
// works with: a key's named text (REG_SZ) and number (REG_DWORD) values.
// Keys are named by their full path, "HKEY_CURRENT_USER\SOFTWARE\...".

#include "platform/uRegistry.h"

#include <QList>
#include <QString>

namespace WinRegistry {

enum class ReadResult { Missing, Read, Failed };

// The key's values in the registry's order; a value of any other kind is
// read as TRegValue::Other, so that loading it fails as a broken value.
// On Failed, *error holds the system's code.
ReadResult ReadKey(const QString& key, QList<TRegValue>& values, unsigned long* error);
bool KeyExists(const QString& key);
// Creates the key if need be and writes the values in their order; values
// the key holds beside them are left as they are. 0 or the system's code.
unsigned long WriteKey(const QString& key, const QList<TRegValue>& values);
// Copies a key with its values and subkeys (the keeping of a key that could
// not be read before it is written over). 0 or the system's code.
unsigned long CopyKey(const QString& from, const QString& to);

} // namespace WinRegistry
