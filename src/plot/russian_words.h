// The Russian words of the windows and of the dot plot they draw, kept in
// one place so that every window calls a thing by the same name: the kinds
// of copy, the units of positions and of large counts, and what each of the
// windows' counts counts. The command line speaks English (repeat_kind_name
// and the dot plot's English words).
#pragma once

#include <cstdint>
#include <string>

#include "records/repeat_records.h"

namespace rovalta::plot::russian {

// The kinds of copy in the order of RepeatKind, as the legend, the tables
// and the titles name them.
inline constexpr const char* kKinds[kRepeatKinds] = {"прямые", "комплементарные", "зеркальные",
                                                     "обратно-комплементарные"};

inline const char* kind_name(RepeatKind kind) { return kKinds[static_cast<int>(kind)]; }

// "прямые, обратно-комплементарные": the kinds whose bit (1 << RepeatKind)
// is set in `kinds`, in the order of RepeatKind.
inline std::string kinds_text(std::uint8_t kinds) {
  std::string text;
  for (int k = 0; k < kRepeatKinds; ++k) {
    if (!(kinds >> k & 1)) continue;
    if (!text.empty()) text += ", ";
    text += kKinds[k];
  }
  return text;
}

// Positions in letters (base pairs), in thousands and in millions of them,
// in the order of PositionUnit.
inline constexpr const char* kPositionUnits[3] = {"п. н.", "тыс. п. н.", "млн п. н."};
// Large counts: the number of thousands or millions, then these, "10 тыс."
// and "2 млн".
inline constexpr const char* kThousands = " тыс.";
inline constexpr const char* kMillions = " млн";

// The counts of one search, smallest unit first. Each window names the unit
// where its number stands, and the tooltip says how it relates to the others.
//
// The main window's "Найдено повторов" counts result slots.
inline constexpr const char* kSlotsTip =
    "Ячейки результатов, в которых есть хотя бы одна запись повтора: по одной на индекс поиска, "
    "сколько бы записей он ни дал. Сами записи считает точечная диаграмма, пары копий — "
    "«Покрытие повторами», копии и семейства — «Семейства повторов».";
// The dot plot counts the repeat records it shows; %1 is their number.
inline constexpr const char* kRecordsCount = "записей: %1";
// A zoomed view's: %1 of them in view, of %2 in all.
inline constexpr const char* kRecordsInView = "в окне: %1 из %2 записей";
inline constexpr const char* kRecordsTip =
    "Записи повторов (индекс/начало/длина/конец), которые показывает диаграмма, не короче «Мин. длина». "
    "Один индекс поиска может дать несколько записей, а «Найдено повторов» в главном окне считает индексы "
    "(ячейки с записями). Пару копий, найденную от обеих её копий, дают две записи; "
    "«Покрытие повторами» считает её одной парой.";
inline constexpr const char* kRecordsPerPixel = "записей в точке";
// The coverage counts the pairs of copies that the records name.
inline constexpr const char* kPairs = "пар копий";
inline constexpr const char* kPairsTip =
    "Пары копий этого вида, у которых хотя бы одна копия лежит в записи последовательности; "
    "в строке «всего» каждая пара один раз. Пара, найденная от обеих её копий, — одна пара, "
    "хотя записей повторов (их считает точечная диаграмма) у неё две; запись, которая заходит "
    "за границу записи последовательности, делится на части.";
// The families window counts families and their copies.
inline constexpr const char* kFamilies = "Семейств";
inline constexpr const char* kCopies = "копий";
inline constexpr const char* kFamiliesTip =
    "Семейство — копии, которые пары копий связывают друг с другом, прямо или через другие копии. "
    "Копия — место в записи последовательности: куски, которые ей дают разные пары, слиты в одну копию, "
    "поэтому копий не больше, чем по две на пару. Пары, чьи копии перекрываются (тандемные массивы "
    "и шпильки), в семейства не входят.";

}  // namespace rovalta::plot::russian
