/*
 * Turns the loader's findings into the Russian text of one message box. load_findings_message goes
 * through the files in the order given and makes one paragraph of each, with sentence wording each
 * finding and counted fitting the noun to its number. Nothing is kept between calls.
 */
#include "ui/load_findings.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <cstdint>

namespace rovalta::ui {

namespace {

// The form of a Russian word that goes with the count `n`: 1 буква, 2 буквы, 5 букв.
QString counted(std::int64_t n, const char* one, const char* few, const char* many) {
  const std::int64_t tens = n % 100, units = n % 10;
  // The teens are tested first because their last digit misleads: 12 gives tens 12 and takes
  // `many`, while 22 gives units 2 and takes `few`, and 21 takes `one`.
  const char* form = tens >= 11 && tens <= 14 ? many : units == 1 ? one : units >= 2 && units <= 4 ? few : many;
  return QString::number(n) + u' ' + QString::fromUtf8(form);
}

QString sentence(const QString& name, const FileFinding& finding) {
  // The later arg() calls bind to their own literal before the + joins it on, so a file name that
  // holds "%1" is left as it is.
  const QString file = QStringLiteral("Файл \"%1\" ").arg(name);
  switch (finding.kind) {
    case FileFinding::Kind::looks_binary:
      return file + QStringLiteral("похож на двоичный файл: %1 из %2 — управляющие коды, которых в тексте не бывает; "
                                   "он загружен как есть.")
                        .arg(counted(finding.count, "байт", "байта", "байт"))
                        .arg(finding.of);
    case FileFinding::Kind::no_sequence_letters:
      return file + QStringLiteral("не содержит букв последовательности.");
    case FileFinding::Kind::lines_end_in_cr_alone:
      return file + QStringLiteral("разбит на строки одним символом CR (текст старой Mac OS): строки прочитаны "
                                   "как обычно.");
    case FileFinding::Kind::begins_like_fastq:
      return file + QStringLiteral("похож на FASTQ: строки качества загружены как последовательность; "
                                   "переведите его в FASTA.");
    case FileFinding::Kind::looks_like_protein:
      return file + QStringLiteral("похож на белок: %1 из %2 — не коды нуклеотидов; он сравнивается как обычный "
                                   "текст.")
                        .arg(counted(finding.count, "буква", "буквы", "букв"))
                        .arg(finding.of);
    case FileFinding::Kind::lower_case:
      return file + QStringLiteral("содержит %1 (маскированные повторы): статистика не считает строчные буквы, а "
                                   "поиск сравнивает их только со строчными.")
                        .arg(counted(finding.count, "строчную букву", "строчные буквы", "строчных букв"));
  }
  // Reached only by a kind that has no case above; the caller would still add the empty string as
  // a line.
  return {};
}

}  // namespace

QString load_findings_message(const std::vector<FileFindings>& files) {
  QStringList paragraphs{QStringLiteral("Обратите внимание на загруженные файлы:")};
  for (const FileFindings& file : files) {
    // Undoes the QFile::encodeName of the window's load, then drops the folders.
    const QString name = QFileInfo(QFile::decodeName(QByteArray::fromStdString(file.path))).fileName();
    QStringList lines;
    bool holds_back = false;
    for (const FileFinding& finding : file.findings) {
      lines << sentence(name, finding);
      // One such finding is enough, and the note below is added once per file.
      holds_back = holds_back || holds_back_headers(finding.kind);
    }
    if (holds_back)
      lines << QStringLiteral("Строки заголовков (от знака > или ; до конца строки) в поле "
                              "последовательности не добавлены.");
    // A file without findings would leave an empty paragraph here.
    paragraphs << lines.join(u'\n');
  }
  return paragraphs.join(QStringLiteral("\n\n"));
}

}  // namespace rovalta::ui
