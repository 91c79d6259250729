#pragma once
// System error texts in the user's language. The C library and Qt describe failures in English on
// most systems ("Permission denied"); every text of ours that carries such a reason passes it
// through here, so the window shows no English.

#include <QString>

namespace Platform {

// The Chinese text for a system error code (errno elsewhere than Windows, where the system's own
// text is already in the user's language); an unknown code gives "系统错误 N".
QString SystemErrorText(int ACode);

// A reason text reported by the system or by Qt (QFile::errorString and the like): a known system
// text is replaced by its Chinese form, anything else is returned as it is.
QString TranslateSystemText(const QString &AText);

} // namespace Platform
