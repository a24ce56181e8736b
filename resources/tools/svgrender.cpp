// Renders one of our SVG images to PNG at a whole multiple of its own size:
//   kysvgrender <input.svg> <output.png> <scale>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

int main(int argc, char **argv)
{
    // Our images hold shapes only, so no window system (and no fonts) is needed.
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    bool scaleOk = false;
    const int scale = args.size() == 4 ? args.at(3).toInt(&scaleOk) : 0;
    if (!scaleOk || scale < 1) {
        std::fprintf(stderr, "usage: kysvgrender <input.svg> <output.png> <scale>\n");
        return 2;
    }
    QSvgRenderer renderer(args.at(1));
    if (!renderer.isValid()) {
        std::fprintf(stderr, "kysvgrender: cannot read %s\n", qPrintable(args.at(1)));
        return 1;
    }
    QImage image(renderer.defaultSize() * scale, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    painter.end();
    QDir().mkpath(QFileInfo(args.at(2)).absolutePath());
    if (!image.save(args.at(2), "PNG")) {
        std::fprintf(stderr, "kysvgrender: cannot write %s\n", qPrintable(args.at(2)));
        return 1;
    }
    return 0;
}
