/*
 * Converts text between its stored bytes and the UTF-8 used in memory. Decoding picks the encoding
 * from the leading mark, strips that mark and reports the choice through a reference; passing the
 * same value back when encoding restores the mark. UTF-8 bytes are copied unchecked in both
 * directions, while UTF-16 goes through QString.
 */
#include "files/textencoding.h"

#include <QByteArray>
#include <QString>
#include <QStringDecoder>
#include <QStringEncoder>

namespace {

constexpr std::string_view Utf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view Utf16LEMark = "\xFF\xFE";
constexpr std::string_view Utf16BEMark = "\xFE\xFF";

std::string utf16ToUtf8(std::string_view bytes, QStringConverter::Encoding encoding)
{
    // ConvertInitialBom: the mark is already gone; a second one is text, not another mark.
    QStringDecoder decoder(encoding, QStringConverter::Flag::ConvertInitialBom);
    // Malformed UTF-16, such as a lone surrogate, becomes a replacement character, so such input
    // does not come back byte for byte.
    const QString text = decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    const QByteArray utf8 = text.toUtf8();
    return std::string(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

std::string utf8ToUtf16(std::string_view utf8, QStringConverter::Encoding encoding)
{
    const QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    // Without the WriteBom flag the encoder emits no mark; encodeText prepends it, so it appears
    // once.
    QStringEncoder encoder(encoding);
    const QByteArray bytes = encoder.encode(text);
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace

std::string decodeText(std::string_view bytes, TextEncoding& encoding)
{
    if (bytes.starts_with(Utf8Mark)) {
        encoding = TextEncoding::Utf8Bom;
        return std::string(bytes.substr(Utf8Mark.size()));
    }
    if (bytes.starts_with(Utf16LEMark)) {
        encoding = TextEncoding::Utf16LE;
        // For example, FF FE 41 00 loses its first two bytes and 41 00 becomes "A".
        return utf16ToUtf8(bytes.substr(Utf16LEMark.size()), QStringConverter::Utf16LE);
    }
    if (bytes.starts_with(Utf16BEMark)) {
        encoding = TextEncoding::Utf16BE;
        return utf16ToUtf8(bytes.substr(Utf16BEMark.size()), QStringConverter::Utf16BE);
    }
    // Empty input also ends here, since it starts with no mark.
    encoding = TextEncoding::Utf8;
    return std::string(bytes);
}

std::string encodeText(std::string_view utf8, TextEncoding encoding)
{
    switch (encoding) {
    case TextEncoding::Utf8:
        break;
    case TextEncoding::Utf8Bom:
        return std::string(Utf8Mark).append(utf8);
    case TextEncoding::Utf16LE:
        return std::string(Utf16LEMark).append(utf8ToUtf16(utf8, QStringConverter::Utf16LE));
    case TextEncoding::Utf16BE:
        return std::string(Utf16BEMark).append(utf8ToUtf16(utf8, QStringConverter::Utf16BE));
    }
    return std::string(utf8);
}
