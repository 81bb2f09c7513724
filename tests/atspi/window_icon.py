#!/usr/bin/python3
"""The icon an X window carries (_NET_WM_ICON), read from outside and compared with the images of
the application's drawing.

usage: window_icon.py <caption> <drawing.svg>

Reads the icon of the top-level X window named <caption> on $DISPLAY (the display has no window
manager: top-level windows are the root's children) and compares each of its images with the
drawing rendered at that size by rsvg-convert. Prints how far each image lies from the drawing's,
and exits with 0 when each is the drawing, 1 otherwise.
"""

import os
import re
import subprocess
import sys
import tempfile
import zlib


def read_png(path):
    """Width, height and RGBA bytes of an 8-bit RGBA PNG image without interlacing, as
    rsvg-convert writes them."""
    data = open(path, "rb").read()
    chunks, at = {}, 8
    while at < len(data):
        length = int.from_bytes(data[at:at + 4], "big")
        kind = data[at + 4:at + 8]
        chunks[kind] = chunks.get(kind, b"") + data[at + 8:at + 8 + length]
        at += 12 + length
    header = chunks[b"IHDR"]
    width, height = int.from_bytes(header[0:4], "big"), int.from_bytes(header[4:8], "big")
    if header[8:10] != bytes([8, 6]) or header[12] != 0:
        raise RuntimeError(f"{path}: not an 8-bit RGBA image without interlacing")
    raw = zlib.decompress(chunks[b"IDAT"])
    stride = width * 4
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            left = line[x - 4] if x >= 4 else 0
            up, up_left = previous[x], previous[x - 4] if x >= 4 else 0
            if kind == 1:
                line[x] = (line[x] + left) & 0xFF
            elif kind == 2:
                line[x] = (line[x] + up) & 0xFF
            elif kind == 3:
                line[x] = (line[x] + (left + up) // 2) & 0xFF
            elif kind == 4:
                guess = left + up - up_left
                nearest = min((abs(guess - left), 0, left), (abs(guess - up), 1, up),
                              (abs(guess - up_left), 2, up_left))[2]
                line[x] = (line[x] + nearest) & 0xFF
        rows.append(bytes(line))
        previous = line
    return width, height, b"".join(rows)


def premultiplied(pixels):
    """Colour times alpha for each (a, r, g, b): what a window draws, whatever the colour of
    transparent pixels."""
    return [(a, r * a // 255, g * a // 255, b * a // 255) for a, r, g, b in pixels]


def difference(icon_pixels, png):
    """How far an image of _NET_WM_ICON (ARGB numbers) lies from a PNG image of the same size:
    the mean difference of the drawn channels, 0 to 255."""
    _, _, rgba = png
    drawn = premultiplied([(rgba[i + 3], rgba[i], rgba[i + 1], rgba[i + 2])
                           for i in range(0, len(rgba), 4)])
    shown = premultiplied([(p >> 24, (p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF)
                           for p in icon_pixels])
    if len(drawn) != len(shown):
        return 255
    return sum(abs(x - y) for d, e in zip(drawn, shown) for x, y in zip(d, e)) / (4 * len(drawn))


# An icon theme gives Qt some sizes drawn from a neighbouring one (22 from 24, say), which lies
# about 6 from the image drawn for that size; the drawing mirrored lies above 20.
SAME_DRAWING = 8


def x_window(caption):
    """The top-level X window with that name: the display has no window manager, so Qt's
    windows are the root's children."""
    tree = subprocess.run(["xwininfo", "-root", "-children"], capture_output=True, text=True).stdout
    for line in tree.splitlines():
        match = re.match(r'\s*(0x[0-9a-f]+) "(.*)":', line)
        if match and match.group(2) == caption:
            return match.group(1)
    return None


def x_property(window, name, form="8s"):
    """The property's value as xprop prints it, one value after another, or None."""
    out = subprocess.run(["xprop", "-id", window, "-len", str(1 << 30), "-notype", "-f", name, form,
                          "=$0+", name],
                         capture_output=True, text=True).stdout.strip()
    return out.split("=", 1)[1] if "=" in out and out.startswith(name) else None


def icon_images(values):
    """The images of _NET_WM_ICON: width, height, then width x height ARGB numbers, again and
    again."""
    numbers = [int(v) for v in values.split(",")] if values else []
    images, at = {}, 0
    while at + 2 <= len(numbers):
        width, height = numbers[at], numbers[at + 1]
        images[(width, height)] = numbers[at + 2:at + 2 + width * height]
        at += 2 + width * height
    return images


def compare(window, image_for):
    """(size, difference) for each image of the window's icon that image_for(width, height)
    names a PNG file for, and the sizes of all images the icon holds."""
    shown = icon_images(x_property(window, "_NET_WM_ICON", "32c"))
    compared = []
    for (width, height), pixels in sorted(shown.items()):
        image = image_for(width, height)
        if image and os.path.exists(image):
            compared.append((f"{width}x{height}", round(difference(pixels, read_png(image)), 1)))
    return compared, sorted(shown)


def is_drawing(compared):
    return bool(compared) and all(d <= SAME_DRAWING for _, d in compared)


def main(caption, drawing):
    window = x_window(caption)
    if window is None:
        print(f"no window {caption!r} on the display")
        return 1
    with tempfile.TemporaryDirectory() as folder:
        def rendered(width, height):
            image = f"{folder}/{width}x{height}.png"
            subprocess.run(["rsvg-convert", "--width", str(width), "--height", str(height),
                            "--output", image, drawing], check=True)
            return image

        compared, sizes = compare(window, rendered)
    print(f"_NET_WM_ICON of {caption!r}: images {sizes}, their difference from the drawing's: "
          f"{compared}")
    return 0 if is_drawing(compared) else 1


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1], sys.argv[2]))
