#!/bin/sh
# Prepares a working directory for the program: platform-tools/adb and
# Tesseract-OCR/tesseract lead to Debian's programs, and the images are there.
# The store (emulator.json) in it is kept.
set -eu
top="$(cd "$(dirname "$0")/.." && pwd)"
dir="${1:-$top/work}"
mkdir -p "$dir/platform-tools" "$dir/Tesseract-OCR"
ln -sfn "$(command -v adb)" "$dir/platform-tools/adb"
ln -sfn "$(command -v tesseract)" "$dir/Tesseract-OCR/tesseract"
# The OCR command line names Tesseract-OCR/tessdata: lead it to Debian's models.
tessdata="$(dirname "$(find /usr/share/tesseract-ocr -name eng.traineddata | head -n 1)")"
ln -sfn "$tessdata" "$dir/Tesseract-OCR/tessdata"
rm -rf "$dir/images"
cp -r "$top/images" "$dir/images"
echo "$dir"
