// Renders the program's own drawings (SVG) into the PNG files the start-up and the About box load:
//   pelko_render_artwork SVG PNG WIDTH HEIGHT [SVG PNG WIDTH HEIGHT ...]
// The PNGs are kept beside their drawings in resources/; the target pelko_artwork runs this over
// every drawing after one is changed. Exits 1 when a drawing cannot be read or a file written.
#include <iostream>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QSvgRenderer>

int main(int argc, char** argv) {
    if (argc < 5 || (argc - 1) % 4 != 0) {
        std::cerr << "usage: pelko_render_artwork SVG PNG WIDTH HEIGHT [SVG PNG WIDTH HEIGHT ...]\n";
        return 2;
    }
    // Text in a drawing needs the font database, which needs a GUI application; no display is used.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    for (int i = 1; i + 3 < argc; i += 4) {
        const QString svg = QString::fromLocal8Bit(argv[i]);
        const QString png = QString::fromLocal8Bit(argv[i + 1]);
        const int w = QString::fromLocal8Bit(argv[i + 2]).toInt();
        const int h = QString::fromLocal8Bit(argv[i + 3]).toInt();
        QSvgRenderer renderer(svg);
        if (!renderer.isValid() || w <= 0 || h <= 0) {
            std::cerr << "pelko_render_artwork: cannot read " << argv[i] << "\n";
            return 1;
        }
        QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            renderer.render(&painter, QRectF(0, 0, w, h));
        }
        if (!image.save(png, "PNG")) {
            std::cerr << "pelko_render_artwork: cannot write " << argv[i + 1] << "\n";
            return 1;
        }
        std::cout << "pelko_render_artwork: " << argv[i + 1] << " (" << w << "x" << h << ")\n";
    }
    return 0;
}
