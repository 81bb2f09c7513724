// Turns an image of the icon into its bare pixels, for the program to show without an image
// decoder: premultiplied RGBA, 8 bits a channel, row after row from the top, nothing else.
//
//   icon_pixels <image.png> <pixels.rgba>
#include <QImage>

#include <cstdio>

int main(int argc, char* argv[])
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <image.png> <pixels.rgba>\n", argv[0]);
        return 2;
    }
    const QImage image = QImage(QString::fromLocal8Bit(argv[1]))
                             .convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (image.isNull()) {
        std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
        return 1;
    }
    std::FILE* out = std::fopen(argv[2], "wb");
    if (!out) {
        std::perror(argv[2]);
        return 1;
    }
    const auto rowBytes = static_cast<std::size_t>(image.width()) * 4;
    bool written = true;
    for (int y = 0; y < image.height() && written; ++y)
        written = std::fwrite(image.constScanLine(y), 1, rowBytes, out) == rowBytes;
    if (std::fclose(out) != 0 || !written) {
        std::perror(argv[2]);
        return 1;
    }
    return 0;
}
