// Small file helpers of the window tests: scratch folders below $VOR_TEST_TMP and whole-file
// reading and writing.
#ifndef VOR_SCRIPT_WINDOW_TESTS_WIDGET_TEST_SUPPORT_H_
#define VOR_SCRIPT_WINDOW_TESTS_WIDGET_TEST_SUPPORT_H_

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QtTest>

namespace vor::testing {

// An emptied folder below $VOR_TEST_TMP (or the temporary folder), ending in '/'.
inline QString Scratch(const QString& name) {
  const QString root = qEnvironmentVariable("VOR_TEST_TMP", QDir::tempPath() + "/vor-widgets");
  const QString path = root + "/" + name;
  QDir(path).removeRecursively();
  QDir().mkpath(path);
  return path + "/";
}

inline void WriteText(const QString& path, const QByteArray& content) {
  QFile file(path);
  QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
  file.write(content);
}

inline QByteArray ReadText(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace vor::testing

#endif  // VOR_SCRIPT_WINDOW_TESTS_WIDGET_TEST_SUPPORT_H_
