#pragma once
// Why a file could not be written, in Russian as every text the user reads.

#include <QString>

// err is errno right after the call that failed; systemText (the file's
// errorString()) is given beside a reason that has no Russian name here.
QString FileErrorReason(int err, const QString& systemText);
