// The country and language names that DisplayCountry and DisplayLanguage
// print, and the time-zone and language-code tables built at load. The
// expected names and rows are written here as lists of "number NAME"
// entries, independently of the library's own tables.
#include <gtest/gtest.h>
#include <stdint.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "AT_CmdManager.h"
#include "Capture.h"
#include "ConsoleFixture.h"
#include "tables/DisplayTables.h"

namespace {

// ---- Expected lists -----------------------------------------------------------------

const char kCountryList[] =
    "0 AUSTRALIA, 1 AUSTRIA, 2 BELGIUM, 3 BULGARIA, 4 CROATIA, 5 CZECH, 6 DENMARK, 7 FINLAND, 8 FRANCE, 9 "
    "GERMANY, 10 GREECE, 11 HUNGARY, 12 ITALY, 13 LUXEMBOURG, 14 NETHERLANDS, 15 NORWAY, 16 POLAND, 17 "
    "PORTUGAL, 18 RUMANIA, 19 RUSSIA, 20 SERBIA, 21 SLOVENIA, 22 SPAIN, 23 SWEDEN, 24 SWITZERLAND, 25 UK, "
    "26 UKRAINE, 27 NEWZEALAND, 28 ARAB, 29 ESTONIA, 30 HEBREW, 31 LATVIA, 32 SLOVAKIA, 33 TURKEY, 34 "
    "IRELAND, 51 CHINA, 52 TAIWAN, 53 BRAZIL, 54 CANADA, 55 MEXICO, 56 US, 57 SOUTHKOREA, 81 OTHERS";

// ParseNames splits this list at commas and reads a number and one word from each piece, so a name
// can't contain a space or a comma. The numbers have holes, for example 0 is followed by 2, and
// the holes are listed separately in kLanguageGaps. An entry added here must be taken out of the
// gap list, and both sizes in ListsHoldTheNamedNumbersAndTheGaps must change with it.
const char kLanguageList[] =
    "0 CZECH, 2 DANISH, 5 GERMAN, 6 ENGLISH, 7 SPANISH, 8 GREEK, 9 FRENCH, 10 CROATIAN, 12 ITALIAN, 13 "
    "HUNGARIAN, 14 DUTCH, 15 NORWEGIAN, 16 POLISH, 17 PORTUGUESE, 18 RUSSIAN, 19 ROMANIAN, 20 SLOVENIAN, "
    "21 SERBIAN, 22 FINNISH, 23 SWEDISH, 24 BULGARIAN, 25 SLOVAK, 26 CHINESE, 28 GAELIC, 30 WELSH, 31 "
    "ARABIC, 32 IRISH, 33 LATVIAN, 34 HEBREW, 35 TURKISH, 36 ESTONIAN, 37 NETHERLANDS, 38 KOREAN, 40 "
    "HINDI, 43 MANDARIN, 44 CANTONESE, 45 MAORI, 46 QAA, 47 UNDETERMINED, 48 AD, 49 UNKNOWN, 50 NONE, 51 "
    "ABKHAZIAN, 52 ACHINESE, 53 ACOLI, 54 ADANGME, 56 AFAR, 57 AFRIHILI, 58 AFRIKAANS, 59 AFRO, 61 AKAN, "
    "62 AKKADIAN, 63 ALBANIAN, 64 ALEUT, 65 ALGONQUIAN, 67 ALTAIC, 68 AMHARIC, 69 APACHE, 70 ARAMAIC, 72 "
    "ARAPAHO, 73 ARAUCANIAN, 74 ARAWAK, 75 ARMENIAN, 76 ARTIFICIAL, 77 ASSAMESE, 79 ATHAPASCAN, 80 "
    "AUSTRONESIAN, 82 AVARIC, 83 AVESTAN, 84 AWADHI, 85 AYMARA, 86 AZERBAIJANI, 87 AZTEC, 88 BALINESE, 89 "
    "BALTIC, 90 BALUCHI, 91 BAMBARA, 92 BAMILEKE, 93 BANDA, 94 BANTU, 95 BASA, 96 BASHKIR, 97 BASQUE, 98 "
    "BEJA, 99 BEMBA, 100 BENGALI, 101 BERBER, 102 BHOJPURI, 103 BIHARI, 104 BIKOL, 105 BINI, 106 BISLAMA, "
    "108 BRAJ, 109 BRETON, 110 BUGINESE, 111 BURIAT, 112 BURMESE, 114 BYELORUSSIAN, 115 CADDO, 116 CARIB, "
    "117 CATALAN, 118 CAUCASIAN, 119 CEBUANO, 120 CELTIC, 121 CENTRALAMERICANINDIAN, 122 CHAGATAI, 123 "
    "CHAMORRO, 124 CHECHEN, 125 CHEROKEE, 126 CHEYENNE, 127 CHIBCHA, 128 CHINOOKJARGON, 129 CHOCTAW, 131 "
    "CHURCHSLAVIC, 132 CHUVASH, 133 COPTIC, 134 CORNISH, 135 CORSICAN, 136 CREE, 137 CREEK, 138 "
    "CREOLESANDPIDGINS, 140 CREOLESANDPIDGINSENGLISH, 141 CREOLESANDPIDGINSFRENCH, 142 "
    "CREOLESANDPIDGINSPORTUGUESE, 144 CUSHITIC, 145 DAKOTA, 146 DELAWARE, 150 DINKA, 151 DIVEHI, 152 "
    "DOGRI, 153 DRAVIDIAN, 155 DUALA, 156 UKRAINIAN, 157 DYULA, 158 DZONGKHA, 159 EFIK, 160 EGYPTIAN, 161 "
    "EKAJUK, 162 ELAMITE, 163 ENGLISHMIDDLE, 164 ENGLISHOLD, 166 ESKIMO, 167 ESPERANTO, 168 EWE, 169 "
    "EWONDO, 170 FANG, 171 FANTI, 172 FAROESE, 173 FIJIAN, 175 FINNOUGRIAN, 176 FON, 177 FRENCHMIDDLE, "
    "178 FRENCHOLD, 181 FRISIAN, 182 FULAH, 184 GA, 185 GALLEGAN, 186 GANDA, 187 GAYO, 188 GEEZ, 189 "
    "GEORGIAN, 190 GERMANMIDDLEHIGH, 191 GERMANOLDHIGH, 193 GERMANIC, 194 GILBERTESE, 195 GONDI, 196 "
    "GOTHIC, 197 GREBO, 198 GREEKANCIENT, 199 GREENLANDIC, 200 GUARANI, 202 GUJARATI, 204 HAIDA, 206 "
    "HAUSA, 207 HAWAIIAN, 208 HERERO, 209 HILIGAYNON, 210 HIMACHALI, 211 HIRIMOTU, 212 HUPA, 213 IBAN, "
    "214 ICELANDIC, 217 IGBO, 218 IJO, 219 ILOKO, 220 INDIC, 221 INDOEUROPEAN, 223 INDONESIAN, 224 "
    "INTERLINGUA, 225 INTERLINGUE, 226 INUKTITUT, 227 INUPIAK, 228 IRANIAN, 229 IRISHOLD, 230 "
    "IRISHMIDDLE, 231 IROQUOIAN, 232 JAPANESE, 233 JAVANESE, 235 JUDEOARABIC, 236 JUDEOPERSIAN, 237 "
    "KABYLE, 238 KACHIN, 239 KAMBA, 240 KANNADA, 241 KANURI, 242 KARAKALPAK, 243 KAREN, 244 KASHMIRI, 245 "
    "KAWI, 246 KAZAKH, 248 KHASI, 249 KHMER, 250 KHOISAN, 251 KHOTANESE, 252 KIKUYU, 253 KINYARWANDA, 254 "
    "KIRGHIZ, 256 KOMI, 257 KONGO, 258 KONKANI, 259 KPELLE, 262 KRU, 263 KUANYAMA, 264 KUMYK, 265 "
    "KURDISH, 266 KURUKH, 267 KUSAIE, 268 KUTENAI, 269 LADINO, 270 LAHNDA, 271 LAMBA, 272 LANGUE, 273 "
    "LAO, 274 LATIN, 275 LETZEBURGESCH, 276 LEZGHIAN, 278 LINGALA, 279 LITHUANIAN, 280 LOZI, 282 "
    "LUBAKATANGA, 283 LUISENO, 284 LUNDA, 285 LUO, 287 MACEDONIAN, 288 MADURESE, 289 MAGAHI, 290 "
    "MAITHILI, 291 MAKASAR, 292 MALAGASY, 293 MALAY, 296 MALAYALAM, 297 MALTESE, 299 MANDINGO, 300 "
    "MANIPURI, 301 MANOBO, 302 MANX, 303 MARATHI, 304 MARI, 305 MARSHALL, 307 MARWARI, 308 MASAI, 309 "
    "MAYAN, 311 MENDE, 312 MICMAC, 313 MINANGKABAU, 314 MISCELLANEOUS, 315 MOHAWK, 316 MOLDAVIAN, 317 "
    "MONKMER, 318 MONGO, 319 MONGOLIAN, 320 MOSSI, 321 MULTIPLE, 322 MUNDA, 324 NAURU, 325 NAVAJO, 326 "
    "NDEBELENORTH, 327 NDEBELESOUTH, 328 NDONGO, 330 NEPALI, 331 NEWARI, 333 NIGERKORDOFANIAN, 334 "
    "NILOSAHARAN, 335 NIUEAN, 338 NORSEOLD, 339 NORTHAMERICANINDIAN, 340 NORWEGIANNYNORSK, 341 NUBIAN, "
    "342 NYAMWEZI, 344 NYANJA, 345 NYANKOLE, 346 NYORO, 347 NZIMA, 348 OJIBWA, 349 ORIYA, 350 OROMO, 351 "
    "OSAGE, 352 OSSETIC, 353 OTOMIAN, 354 PAHLAVI, 355 PALAUAN, 356 PALI, 357 PAMPANGA, 358 PANGASINAN, "
    "359 PANJABI, 360 PAPIAMENTO, 361 PAPUANAUSTRALIAN, 362 PERSIAN, 363 PERSIANOLD, 364 PHOENICIAN, 366 "
    "PONAPE, 367 PRAKRIT, 368 PROVENCALOLD, 369 PUSHTO, 370 QUECHUA, 371 RHAETOROMANCE, 372 RAJASTHANI, "
    "374 RAROTONGAN, 375 ROMANCE, 376 ROMANY, 377 RUNDI, 379 SALISHAN, 380 SAMARITANARAMAIC, 383 SAMI, "
    "386 SAMOAN, 388 SANDAWE, 389 SANGO, 390 SANSKRIT, 391 SARDINIAN, 395 SCOTS, 396 SELKUP, 397 SEMITIC, "
    "399 SERBOCROATIAN, 400 SERER, 402 SHAN, 403 SHONA, 404 SIDAMO, 405 SIKSIKA, 406 SINDHI, 408 "
    "SINGHALESE, 409 SINOTIBETAN, 410 SIOUAN, 411 SLAVIC, 412 SISWANT, 413 SOGDIAN, 414 SOMALI, 415 "
    "SONGHAI, 416 SORBIAN, 419 SOTHONORTHERN, 420 SOTHOSOUTHERN, 421 SOUTHAMERICANINDIAN, 422 SUKUMA, 423 "
    "SUMERIAN, 424 SUDANESE, 425 SUSU, 426 SWAHILI, 427 SWAZI, 428 SWIZE, 430 SYRIAC, 431 TAGALOG, 432 "
    "TAHITIAN, 434 TAJIK, 435 TAMASHEK, 437 TAMIL, 438 TATAR, 439 TELETEXT, 440 TELUGU, 441 TERENO, 442 "
    "THAI, 443 TIBETAN, 444 TIGRE, 445 TIGRINYA, 446 TIMNE, 447 TIVI, 450 TLINGIT, 451 TONGANYASA, 452 "
    "TONGAISLANDS, 453 TRUK, 455 TSIMSHIAN, 456 TSONGA, 457 TSWANA, 458 TUMBUKA, 460 TURKISHOTTOMAN, 461 "
    "TURKMEN, 462 TUVINIAN, 464 TWI, 466 UGARITIC, 467 UIGHUR, 468 DUTCHMIDDLE, 469 UMBUNDU, 470 URDU, "
    "471 UZBEK, 472 VAI, 473 VENDA, 474 VIETNAMESE, 475 VOLAPUK, 476 VOTIC, 477 WAKASHAN, 478 WALAMO, 479 "
    "WARAY, 480 WASHO, 481 WOLOF, 483 XHOSA, 484 YAKUT, 485 YAO, 486 YAP, 487 YIDDISH, 488 YORUBA, 490 "
    "ZAPOTEC, 492 ZENAGA, 493 ZHUANG, 495 ZULU, 496 ZUNI, 498 VALENCIAN";

// The complement of kLanguageList within 0 to 498, typed out by hand rather than computed, so that
// a slip in one list shows up against the other. Ranges include both ends: "147-149" stands for
// 147, 148 and 149.
const char kLanguageGaps[] =
    "1, 3-4, 11, 27, 29, 39, 41-42, 55, 60, 66, 71, 78, 81, 107, 113, 130, 139, 143, 147-149, 154, 165, "
    "174, 179-180, 183, 192, 201, 203, 205, 215-216, 222, 234, 247, 255, 260-261, 277, 281, 286, 294-295, "
    "298, 306, 310, 323, 329, 332, 336-337, 343, 365, 373, 378, 381-382, 384-385, 387, 392-394, 398, 401, "
    "407, 417-418, 429, 433, 436, 448-449, 454, 459, 463, 465, 482, 489, 491, 494, 497";

// Rows stand in table order, which is not numeric order: 1 is followed by 102 and 103 before 2
// comes. A number may appear twice, once even with the same name (55 GMT-8), so the list is kept
// as a sequence and never as a map. Semicolons separate the rows, and a zone name must be one word
// without spaces.
const char kTimeZoneRows[] =
    "0 UTC; 0 GMT; 1 Atlantic/Canary; 102 GMT; 103 GMT; 2 America/Montevideo; 3 America/Lima; 101 "
    "America/Argentina/Buenos_Aires; 4 America/Santiago; 5 America/Caracas; 6 GMT; 7 GMT; 8 "
    "America/Asuncion; 9 America/La_Paz; 10 GMT; 11 America/Managua; 12 America/Guatemala; 13 "
    "Europe/Lisbon; 14 Europe/Dublin; 15 Europe/London; 16 GMT-1; 16 Europe/Amsterdam; 104 GMT-1; 17 "
    "GMT-1; 18 Europe/Berlin; 21 Europe/Brussels; 22 Europe/Budapest; 23 Europe/Copenhagen; 24 GMT-1; 25 "
    "GMT-1; 26 Europe/Luxembourg; 27 Europe/Madrid; 28 Europe/Oslo; 29 Europe/Paris; 30 Europe/Prague; 31 "
    "Europe/Rome; 32 Europe/Stockholm; 33 Europe/Warsaw; 34 Europe/Vienna; 35 Europe/Zagreb; 36 GMT-2; 36 "
    "Europe/Athens; 37 GMT-2; 38 Europe/Helsinki; 39 Asia/Istanbul; 40 Europe/Sofia; 41 Europe/Tallinn; "
    "42 Europe/Vilnius; 43 Europe/Riga; 44 GMT-3; 44 Europe/Moscow; 45 Europe/Kiev; 55 GMT-8; 55 GMT-8; "
    "56 GMT-8; 59 GMT-9:30; 59 GMT-9:30; 60 GMT-9:30; 61 GMT-10; 61 Australia/NSW; 62 GMT-10; 63 GMT-10; "
    "64 Australia/ACT; 65 GMT-10; 68 GMT-12; 68 GMT-10; 71 GMT+10; 71 US/Hawaii; 72 US/Hawaii; 73 "
    "US/Hawaii; 74 GMT+9; 74 US/Alaska; 75 US/Alaska; 76 US/Alaska; 77 GMT+8; 77 US/Pacific; 78 "
    "Canada/Pacific; 79 US/Pacific; 80 GMT+7; 80 US/Mountain; 81 Canada/Mountain; 82 US/Mountain; 83 "
    "GMT+6; 83 US/Central; 84 Canada/Central; 85 US/Central; 86 GMT+5; 89 US/Eastern; 90 Canada/Eastern; "
    "91 US/Eastern; 92 GMT+4; 95 Atlantic; 96 Canada/Atlantic; 97 Atlantic; 98 GMT+3:30; 98 GMT+3:30; 99 "
    "Canada/Newfoundland; 100 GMT+3:30; 104 GMT+2; 87 GMT+2; 88 GMT+2; 105 GMT+1; 105 Atlantic/Azores; 93 "
    "GMT+1; 94 GMT+1";

// "N NAME, N NAME, ..." as number -> name.
std::map<int32_t, std::string> ParseNames(const std::string& list) {
    // A map fits here because the order of the list has no meaning for the names: they are looked
    // up by number alone.
    std::map<int32_t, std::string> names;
    std::stringstream in(list);
    std::string entry;
    while (std::getline(in, entry, ',')) {
        std::stringstream fields(entry);
        // The starting value stays in place when an entry holds nothing but blanks, as after a
        // stray comma and space at the end of a list. Such an entry would enter the map as -1 with
        // an empty name, and the size checks on the lists would then be off by one.
        int32_t s32Value = -1;
        std::string name;
        fields >> s32Value >> name;
        // emplace leaves the first name in place when the number is already there and returns
        // false in second. The duplicate is therefore reported as a test failure here instead of
        // quietly replacing or losing a name, and parsing goes on with the next entry.
        EXPECT_TRUE(names.emplace(s32Value, name).second) << "number listed twice: " << s32Value;
    }
    return names;
}

// "1, 3-4, 11, ..." as the set of numbers.
std::set<int32_t> ParseRanges(const std::string& list) {
    std::set<int32_t> values;
    std::stringstream in(list);
    std::string entry;
    while (std::getline(in, entry, ',')) {
        // For " 3-4" the dash is at index 2, so the first number is read from " 3" and the last
        // from "4", and the loop adds 3 and 4. For " 11" find returns npos, substr then takes the
        // whole entry, and the last number equals the first. stoi skips the leading blank. Because
        // a dash always means a range, the list can't express negative numbers.
        const size_t dash = entry.find('-');
        const int32_t s32First = std::stoi(entry.substr(0, dash));
        const int32_t s32Last = dash == std::string::npos ? s32First : std::stoi(entry.substr(dash + 1));
        // The set absorbs a number that is listed twice without a message, unlike ParseNames. The
        // fixed size checked by the caller is what reveals an overlap between two ranges.
        for (int32_t v = s32First; v <= s32Last; ++v) values.insert(v);
    }
    return values;
}

// "N Name; N Name; ..." as rows in order.
std::vector<std::pair<int32_t, std::string>> ParseRows(const std::string& list) {
    // A vector of pairs keeps both the order and the repeated zone numbers, and the table tests
    // compare both.
    std::vector<std::pair<int32_t, std::string>> rows;
    std::stringstream in(list);
    std::string entry;
    while (std::getline(in, entry, ';')) {
        std::stringstream fields(entry);
        int32_t s32Zone = 0;
        std::string name;
        // The first extraction skips the blank after the semicolon and stops at the end of the
        // number. The second takes everything up to the next blank, so "59 GMT-9:30" gives 59 and
        // "GMT-9:30" with the colon intact.
        fields >> s32Zone >> name;
        rows.emplace_back(s32Zone, name);
    }
    return rows;
}

// ---- Printing the names ----------------------------------------------------------------

// A manager that records every text given to its WriteLog (and still logs it).
class RecordingManager : public AT_CmdManager {
public:
    void WriteLog(const char* pText, bool bFlag) override {
        // The text is copied into a string at once, so the record does not depend on what the
        // caller does with its buffer afterwards. Passing the call on with the same flag keeps the
        // base class behaviour in place while recording.
        m_Writes.push_back(pText);
        AT_CmdManager::WriteLog(pText, bFlag);
    }
    // One element per WriteLog call, in call order. The user of the class must clear it between
    // measurements, since nothing here empties it.
    std::vector<std::string> m_Writes;
};

class test_display_names : public zz::test::SandboxTest {};

// Numbers around and beyond the tables, the 32-bit extremes included.
std::vector<int32_t> ProbeValues() {
    // Besides plain out-of-range numbers, some of these would hit a real name if the value were
    // narrowed on its way to the lookup. 65536 + 6 has 6 in its low 16 bits, which is DENMARK or
    // ENGLISH, and 512 has 0 in its low byte, which is AUSTRALIA or CZECH. The expected answer for
    // both is UND.
    std::vector<int32_t> values = {INT32_MIN, -499, -2, -1, 500, 512, 1000, 65536 + 6, INT32_MAX};
    // Running to 499 takes in one number past the last language, 498. The same range serves the
    // countries, whose last number is 81, so everything from 82 up is checked there as unknown.
    for (int32_t v = 0; v <= 499; ++v) values.push_back(v);
    return values;
}

TEST_F(test_display_names, ListsHoldTheNamedNumbersAndTheGaps) {
    const std::map<int32_t, std::string> languages = ParseNames(kLanguageList);
    const std::set<int32_t> gaps = ParseRanges(kLanguageGaps);
    EXPECT_EQ(ParseNames(kCountryList).size(), 43u);
    // The two sizes add up to 499, which is exactly how many numbers lie from 0 to 498. Together
    // with the loop below, this rules out an entry outside that range in either list.
    EXPECT_EQ(languages.size(), 414u);
    EXPECT_EQ(gaps.size(), 85u);
    for (int32_t v = 0; v <= 498; ++v) {
        // Comparing two booleans for inequality works as an exclusive or. It fails when a number
        // is in both lists and also when it is in neither, so a forgotten number is caught as well
        // as a contradictory one.
        EXPECT_NE(languages.count(v) == 1, gaps.count(v) == 1) << v << " is either named or a gap";
    }
}

// Every probed number prints its listed name, or UND, with one WriteLog call
// through the manager's virtual table.
template <class Display>
void ExpectListedNames(const char* pList, Display display) {
    // The method under test is passed in as a callable because DisplayCountry and DisplayLanguage
    // take different enum types, while the lookup and the comparison are the same for both.
    const std::map<int32_t, std::string> names = ParseNames(pList);
    RecordingManager manager;
    for (int32_t v : ProbeValues()) {
        manager.m_Writes.clear();
        // The callable sees the plain base type, so the override is reached only if the display
        // method calls WriteLog virtually. A call bound to the base class version would leave
        // m_Writes empty and fail the comparison.
        display(static_cast<AT_CmdManager&>(manager), v);
        const auto it = names.find(v);
        // The parentheses matter: + binds tighter than the conditional operator, so without them
        // the newline would be added to listed names but not to UND.
        const std::string expected = (it == names.end() ? "UND" : it->second) + "\n";
        // Comparing the whole vector checks the number of calls along with the text. Writing the
        // name and the newline in two calls would fail, although the output would look the same.
        EXPECT_EQ(manager.m_Writes, std::vector<std::string>{expected}) << v;
    }
}

TEST_F(test_display_names, EveryNumberPrintsItsListedNameOrUnd) {
    // The lambda casts the raw number to the enum, so numbers that the list leaves out, such as -1
    // or 35, also reach the method.
    ExpectListedNames(kCountryList, [](AT_CmdManager& manager, int32_t v) {
        manager.DisplayCountry(static_cast<MEMBER_COUNTRY>(v));
    });
    ExpectListedNames(kLanguageList, [](AT_CmdManager& manager, int32_t v) {
        manager.DisplayLanguage(static_cast<MEMBER_LANGUAGE>(v));
    });
}

TEST_F(test_display_names, NamesGoIntoTheAnswerBlockOnly) {
    struct Case {
        bool bCountry;
        int32_t s32Value;
        const char* pLine;
    };
    // The cases take the edges of the lists: 81 is the last country and 82 the number after it, 35
    // begins the hole after 34, and 498 is the last language. The other names are compared letter
    // for letter as the library prints them, so correcting a spelling such as RUMANIA or SWIZE
    // changes the output and fails here.
    const Case cases[] = {
        {true, 81, "OTHERS\n"},      {true, 35, "UND\n"},         {true, 82, "UND\n"},
        {true, -1, "UND\n"},         {true, 0, "AUSTRALIA\n"},    {true, 56, "US\n"},
        {true, 18, "RUMANIA\n"},     {false, 0, "CZECH\n"},       {false, 1, "UND\n"},
        {false, 6, "ENGLISH\n"},     {false, 498, "VALENCIAN\n"}, {false, 499, "UND\n"},
        {false, 156, "UKRAINIAN\n"}, {false, 412, "SISWANT\n"},   {false, 424, "SUDANESE\n"},
        {false, 428, "SWIZE\n"},     {false, 447, "TIVI\n"},      {false, 439, "TELETEXT\n"},
    };
    // The shared instance is used here instead of RecordingManager because this test looks at the
    // log buffer itself, not at the calls that fill it.
    AT_CmdManager* pManager = AT_CmdManager::GetInstance();
    for (const Case& c : cases) {
        // Text from earlier cases may still be in the buffer, so the length is noted first and
        // only the part added after it is compared. This relies on the display call appending: if
        // it emptied the buffer, the difference of the two lengths would no longer describe the
        // new text.
        const uint32_t u32Start = pManager->m_u32LogLen;
        const std::string printed = zz::test::CaptureStderr([&] {
            if (c.bCountry) {
                pManager->DisplayCountry(static_cast<MEMBER_COUNTRY>(c.s32Value));
            } else {
                pManager->DisplayLanguage(static_cast<MEMBER_LANGUAGE>(c.s32Value));
            }
        });
        EXPECT_EQ(std::string(pManager->m_LogBuf + u32Start, pManager->m_u32LogLen - u32Start), c.pLine);
        EXPECT_EQ(printed, "") << "nothing goes out before the block is flushed";
    }
}

// ---- Time-zone and language-code tables -------------------------------------------------

using zz::tables::LanguageCodeRow;
using zz::tables::TableView;
using zz::tables::TimeZoneRow;

// A view offers a pointer and a count, which can't be compared by content. Copying the rows into
// pairs lets gtest compare whole tables and print the rows when they differ.
std::vector<std::pair<int32_t, std::string>> RowsOf(TableView<TimeZoneRow> table) {
    std::vector<std::pair<int32_t, std::string>> rows;
    for (size_t i = 0; i < table.count; ++i)
        rows.emplace_back(table.pRows[i].s32Zone, table.pRows[i].strZoneName);
    return rows;
}

TEST(test_display_tables, BothTimeZoneCopiesHoldTheListedRowsInOrder) {
    const std::vector<std::pair<int32_t, std::string>> expected = ParseRows(kTimeZoneRows);
    // Guards the list written in this file: with a separator lost, two rows would merge, and the
    // comparisons below would then blame the library.
    ASSERT_EQ(expected.size(), 105u);
    const TableView<TimeZoneRow> manager = zz::tables::ManagerTimeZoneTable();
    const TableView<TimeZoneRow> factory = zz::tables::FactoryModeTimeZoneTable();
    // The addresses must differ while the contents must match, so a row changed in one table has
    // to be changed in the other too. Otherwise one of the two comparisons below fails.
    EXPECT_NE(manager.pRows, factory.pRows) << "each unit holds its own copy";
    EXPECT_EQ(RowsOf(manager), expected);
    EXPECT_EQ(RowsOf(factory), expected);
    // This has to be an ASSERT, because front and back have no defined result on an empty vector.
    // The last row being 94, although 105 is the highest zone number, shows that the table is not
    // sorted.
    ASSERT_EQ(manager.count, 105u);
    EXPECT_EQ(RowsOf(manager).front(), std::make_pair(0, std::string("UTC")));
    EXPECT_EQ(RowsOf(manager).back(), std::make_pair(94, std::string("GMT+1")));
}

TEST(test_display_tables, RepeatedZoneNumbersKeepTheirOrder) {
    // Grouping by number keeps the rows of a zone in table order, since they are appended as they
    // are met. Zone 16 must give GMT-1 before Europe/Amsterdam, so a search from the start of the
    // table meets GMT-1 first.
    std::map<int32_t, std::vector<std::string>> byZone;
    for (const auto& row : RowsOf(zz::tables::ManagerTimeZoneTable()))
        byZone[row.first].push_back(row.second);
    EXPECT_EQ(byZone[16], (std::vector<std::string>{"GMT-1", "Europe/Amsterdam"}));
    std::set<int32_t> twice;
    for (const auto& entry : byZone) {
        if (entry.second.size() == 2) twice.insert(entry.first);
        EXPECT_LE(entry.second.size(), 2u) << entry.first;
    }
    // The figures agree with the row count: 105 rows with 16 numbers used twice leave 89 different
    // zones, and the 106 numbers from 0 to 105 less the 17 absent ones below are also 89.
    EXPECT_EQ(twice, (std::set<int32_t>{0, 16, 36, 44, 55, 59, 61, 68, 71, 74, 77, 80, 83, 98, 104, 105}));
    for (int32_t zone : {19, 20, 46, 47, 48, 49, 50, 51, 52, 53, 54, 57, 58, 66, 67, 69, 70}) {
        // count is used instead of the index operator, because indexing a map adds an empty entry
        // for a missing key.
        EXPECT_EQ(byZone.count(zone), 0u) << zone;
    }
}

TEST(test_display_tables, LanguageCodesPairCodeNameAndNumber) {
    struct Row {
        const char* pCode;
        const char* pName;
        int32_t s32Value;
    };
    // The numbers run from 0 to 14 in step with the row index. They are a numbering of their own,
    // apart from the one DisplayLanguage uses: English is 1 here and 6 there.
    const Row expected[] = {
        {"und", "Undefined language", 0},
        {"eng", "English", 1},
        {"chi", "Chinese", 2},
        {"kor", "Korea", 3},
        {"jpn", "Japanese", 4},
        {"fre", "French", 5},
        {"ger", "German", 6},
        {"spa", "Spanish", 7},
        {"ita", "Italian", 8},
        {"gre", "Greek", 9},
        {"por", "Portugese", 10},
        {"rus", "Russian", 11},
        {"pol", "Polish", 12},
        {"swe", "Swedish", 13},
        {"nor", "Norwegian", 14},
    };
    const TableView<LanguageCodeRow> table = zz::tables::FactoryModeLanguageCodeTable();
    // The loop runs to the table's count but also indexes the expected array, so the sizes must
    // match before it starts. A longer table would otherwise read past the end of expected.
    ASSERT_EQ(table.count, sizeof expected / sizeof expected[0]);
    for (size_t i = 0; i < table.count; ++i) {
        EXPECT_EQ(table.pRows[i].strCode, expected[i].pCode) << i;
        EXPECT_EQ(table.pRows[i].strName, expected[i].pName) << i;
        EXPECT_EQ(table.pRows[i].s32Value, expected[i].s32Value) << i;
    }
}

}  // namespace
