// Draws the program icons of the desktop files (PNG, 48 and 128 pixels). Run by hand when the
// pictures change; the build uses the PNG files kept beside this source:
//   g++ -std=c++20 -fPIC make_icons.cc $(pkg-config --cflags --libs Qt6Gui) -o make_icons
//   QT_QPA_PLATFORM=offscreen ./make_icons .
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>

namespace {

// scriptbench: a script page with a run arrow.
void DrawScriptBench(QPainter& p) {
  p.setPen(QPen(QColor(40, 60, 90), 2.5));
  p.setBrush(QColor(250, 250, 246));
  p.drawRoundedRect(QRectF(18, 8, 76, 104), 8, 8);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(40, 90, 160));
  p.drawRoundedRect(QRectF(18, 8, 76, 20), 8, 8);
  p.drawRect(QRectF(18, 20, 76, 8));
  p.setPen(QPen(QColor(120, 130, 145), 5, Qt::SolidLine, Qt::RoundCap));
  for (int i = 0; i < 5; ++i) {
    const double y = 42 + i * 13;
    p.drawLine(QPointF(30, y), QPointF(i % 2 ? 66 : 80, y));
  }
  p.setPen(QPen(QColor(20, 90, 40), 3));
  p.setBrush(QColor(60, 170, 80));
  p.drawEllipse(QPointF(92, 92), 28, 28);
  QPainterPath arrow;
  arrow.moveTo(83, 78);
  arrow.lineTo(107, 92);
  arrow.lineTo(83, 106);
  arrow.closeSubpath();
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawPath(arrow);
}

// adaptcheck: a shield with a check mark.
void DrawAdaptCheck(QPainter& p) {
  QPainterPath shield;
  shield.moveTo(64, 8);
  shield.cubicTo(84, 20, 100, 22, 112, 22);
  shield.cubicTo(112, 70, 98, 102, 64, 120);
  shield.cubicTo(30, 102, 16, 70, 16, 22);
  shield.cubicTo(28, 22, 44, 20, 64, 8);
  p.setPen(QPen(QColor(30, 50, 90), 3));
  p.setBrush(QColor(40, 90, 160));
  p.drawPath(shield);
  p.setPen(QPen(Qt::white, 12, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  QPainterPath tick;
  tick.moveTo(40, 64);
  tick.lineTo(58, 82);
  tick.lineTo(90, 44);
  p.drawPath(tick);
}

void Save(const QString& folder, const QString& name, void (*draw)(QPainter&)) {
  for (int size : {48, 128}) {
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 128.0, size / 128.0);
    draw(p);
    p.end();
    image.save(folder + "/" + name + "-" + QString::number(size) + ".png");
  }
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
  Save(folder, QStringLiteral("scriptbench"), DrawScriptBench);
  Save(folder, QStringLiteral("adaptcheck"), DrawAdaptCheck);
  return 0;
}
