#include "SystemErrors.h"

#include <QHash>
#include <cerrno>
#include <cstring>

namespace Platform {

namespace {

struct TErrorName {
  int Code;
  const char *Text;
};

// The failures a user meets with files and folders; others keep their number.
const TErrorName KErrorTexts[] = {
    {EPERM, "不允许的操作"},
    {ENOENT, "文件或文件夹不存在"},
    {EIO, "输入/输出错误"},
    {ENXIO, "设备不存在"},
    {EBADF, "文件句柄无效"},
    {EAGAIN, "资源暂时不可用"},
    {ENOMEM, "内存不足"},
    {EACCES, "没有访问权限"},
    {EBUSY, "设备或资源忙"},
    {EEXIST, "文件已存在"},
    {EXDEV, "不能跨文件系统移动"},
    {ENODEV, "设备不存在"},
    {ENOTDIR, "路径中有一部分不是文件夹"},
    {EISDIR, "这是一个文件夹"},
    {EINVAL, "参数无效"},
    {ENFILE, "系统打开的文件过多"},
    {EMFILE, "打开的文件过多"},
    {ETXTBSY, "文件正被使用"},
    {EFBIG, "文件过大"},
    {ENOSPC, "磁盘空间不足"},
    {ESPIPE, "无法定位"},
    {EROFS, "文件系统只读"},
    {EMLINK, "链接过多"},
    {ENAMETOOLONG, "文件名过长"},
    {ENOTEMPTY, "文件夹不为空"},
    {ELOOP, "符号链接层级过多"},
#ifdef EDQUOT
    {EDQUOT, "超出磁盘配额"},
#endif
#ifdef ESTALE
    {ESTALE, "网络文件句柄已失效"},
#endif
    {ETIMEDOUT, "操作超时"},
    {ECONNREFUSED, "连接被拒绝"},
};

QString KnownText(int ACode) {
  for (const TErrorName &e : KErrorTexts)
    if (e.Code == ACode)
      return QString::fromUtf8(e.Text);
  return QString();
}

} // namespace

QString SystemErrorText(int ACode) {
  const QString known = KnownText(ACode);
  return known.isEmpty() ? QStringLiteral("系统错误 %1").arg(ACode) : known;
}

QString TranslateSystemText(const QString &AText) {
  // The system's texts for the known codes, as this system and Qt spell them, looked up once.
  static const QHash<QString, int> codes = [] {
    QHash<QString, int> map;
    for (const TErrorName &e : KErrorTexts) {
      map.insert(QString::fromLocal8Bit(std::strerror(e.Code)), e.Code);
    }
    // Qt's own spellings where it does not ask the C library.
    map.insert(QStringLiteral("Permission denied"), EACCES);
    map.insert(QStringLiteral("No such file or directory"), ENOENT);
    map.insert(QStringLiteral("No space left on device"), ENOSPC);
    map.insert(QStringLiteral("Too many open files"), EMFILE);
    return map;
  }();
  const QString text = AText.trimmed();
  const auto it = codes.constFind(text);
  if (it != codes.constEnd())
    return KnownText(*it);
  // Qt's texts without a system reason.
  static const QHash<QString, QString> qtTexts = {
      {QStringLiteral("Unknown error"), QStringLiteral("未知错误")},
      {QStringLiteral("No file engine available or engine does not support UnMapExtension"),
       QStringLiteral("文件无法访问")},
      {QStringLiteral("Is a directory"), QStringLiteral("这是一个文件夹")},
  };
  const auto qt = qtTexts.constFind(text);
  return qt != qtTexts.constEnd() ? *qt : AText;
}

} // namespace Platform
