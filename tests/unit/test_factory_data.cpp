// Factory commands that answer middleware data: ADC data and adjustment,
// serial number, version self-check and the access-point scan.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "test_factory_support.h"

namespace {

using namespace zz::test::factory;

const std::string kRefused = Refused();

// Console bytes after the acknowledge, as answer frames.
std::vector<ParsedFrame> AnswersOf(const Outcome& out) {
    // EXPECT is needed here because gtest's ASSERT macros cannot be used in a function that
    // returns a value. The size test below keeps substr(5) from throwing on shorter output.
    EXPECT_EQ(out.console.substr(0, 5), AckFrame());
    return ParseFrames(out.console.size() < 5 ? std::string() : out.console.substr(5));
}

std::string Texts(const std::vector<ParsedFrame>& frames) {
    std::string all;
    for (const ParsedFrame& f : frames) all += f.text;
    return all;
}

class FactoryDataTest : public zz::test::factory::FactoryTest {};

// ---- ADC ------------------------------------------------------------------

const char* const kCompGetters[] = {"Y_Gain", "Y_Offset", "Cb_Gain", "Cb_Offset", "Cr_Gain", "Cr_Offset"};
// The order inside each table is the order of the calls and of the texts in the answer. PAL and
// NTSC stay apart because the second heading stands between them in one shared frame.
const char* const kRgbGetters[] = {"R_Gain", "R_Offset", "G_Gain", "G_Offset", "B_Gain", "B_Offset"};
const char* const kPalGetters[] = {"CVBS_Gain_PAL", "CVBS_Offset_PAL"};
const char* const kNtscGetters[] = {"CVBS_Gain_NTSC", "CVBS_Offset_NTSC"};

TEST_F(FactoryDataTest, AdcDataReadWithEmptyTextsSendsTheThreeHeadings) {
    for (const char* g : {"Y_Gain", "Y_Offset", "Cb_Gain", "Cb_Offset", "Cr_Gain", "Cr_Offset", "R_Gain",
                          "R_Offset", "G_Gain", "G_Offset", "B_Gain", "B_Offset", "CVBS_Gain_PAL",
                          "CVBS_Offset_PAL", "CVBS_Gain_NTSC", "CVBS_Offset_NTSC"}) {
        zz::sim::State().adcTexts[g] = "";
    }
    Outcome out = Run(RequestFrame(0x40, 0x00, {0}));
    EXPECT_EQ(Hex(out.console),
              Hex(AckFrame() + AnswerFrame(1, "ADC COMP data : ") + AnswerFrame(1, "ADC RGB data : ") +
                  AnswerFrame(1, "ADC PAL data : ADC NTSC data : ")));
    // The UI handling is back on before the first getter is called, unlike the serial number
    // commands, where kUiOn follows the answer.
    std::vector<std::string> journal = {kUiOff, kUiOn};
    for (const char* g : kCompGetters) journal.push_back(g);
    // Each answer goes out before the getters of the next group run, so the three sends come after
    // 6, 12 and 16 calls.
    journal.push_back("ANSWER");
    for (const char* g : kRgbGetters) journal.push_back(g);
    journal.push_back("ANSWER");
    for (const char* g : kPalGetters) journal.push_back(g);
    for (const char* g : kNtscGetters) journal.push_back(g);
    journal.push_back("ANSWER");
    EXPECT_EQ(Join(out.journal), Expect(journal));
    EXPECT_NE(out.diag.find("ADC Adjustment Data Call\n"), std::string::npos);
}

TEST_F(FactoryDataTest, AdcDataReadConcatenatesTheGetterTextsWithoutSeparators) {
    for (const char* g : kCompGetters) zz::sim::State().adcTexts[g] = std::string(g) + "=1;";
    for (const char* g : kRgbGetters) zz::sim::State().adcTexts[g] = std::string(g) + "=2;";
    for (const char* g : kPalGetters) zz::sim::State().adcTexts[g] = std::string(g) + "=3;";
    for (const char* g : kNtscGetters) zz::sim::State().adcTexts[g] = std::string(g) + "=4;";
    Outcome out = Run(RequestFrame(0x40, 0x00, {0}));
    EXPECT_EQ(
        Hex(out.console),
        Hex(AckFrame() +
            AnswerFrame(1,
                        "ADC COMP data : Y_Gain=1;Y_Offset=1;Cb_Gain=1;Cb_Offset=1;Cr_Gain=1;Cr_Offset=1;") +
            AnswerFrame(1, "ADC RGB data : R_Gain=2;R_Offset=2;G_Gain=2;G_Offset=2;B_Gain=2;B_Offset=2;") +
            AnswerFrame(1,
                        "ADC PAL data : CVBS_Gain_PAL=3;CVBS_Offset_PAL=3;ADC NTSC data : "
                        "CVBS_Gain_NTSC=4;CVBS_Offset_NTSC=4;")));
    EXPECT_EQ(Join(Run(RequestFrame(0x40, 0x00, {1})).journal), kRefused);
}

TEST_F(FactoryDataTest, AdcDataReadBeyondItsAnswerBufferLosesNothing) {
    // Every getter fills its 54-byte buffer: the COMP answer alone would be
    // 334 bytes.
    std::string expected;
    // fill pads a name to 53 characters, which with the closing NUL make 54: Y_Gain gets 47 marks.
    // It also appends to expected, so its calls must alternate with the headings in the order of
    // sending.
    auto fill = [&](const char* const* getters, size_t n, char mark) {
        for (size_t i = 0; i < n; ++i) {
            std::string text = std::string(getters[i]) + std::string(53 - strlen(getters[i]), mark);
            zz::sim::State().adcTexts[getters[i]] = text;
            expected += text;
        }
    };
    expected = "ADC COMP data : ";
    fill(kCompGetters, 6, 'c');
    expected += "ADC RGB data : ";
    fill(kRgbGetters, 6, 'r');
    expected += "ADC PAL data : ";
    fill(kPalGetters, 2, 'p');
    expected += "ADC NTSC data : ";
    fill(kNtscGetters, 2, 'n');
    Outcome out = Run(RequestFrame(0x40, 0x00, {0}));
    std::vector<ParsedFrame> frames = AnswersOf(out);
    EXPECT_EQ(Texts(frames), expected);
    for (const ParsedFrame& f : frames) {
        EXPECT_EQ(f.status, 1);
        // The length byte counts the text plus 4 and cannot exceed 255, which leaves 251 bytes for
        // text.
        EXPECT_LE(f.text.size(), 251u);
    }
    // Each heading starts a frame of its own answer.
    ASSERT_GE(frames.size(), 3u);
    EXPECT_EQ(frames[0].text.rfind("ADC COMP data : ", 0), 0u);
}

TEST_F(FactoryDataTest, AdcAdjustmentAsksForTheInputUntilItMatches) {
    struct Case {
        int input, result;
        int asks;
        const char* line;
        const char* answer;  // "" for none
        int status;
    };
    // The input is asked for anew for each comparison with 0, 1, 2 and 3, so a match on input 2
    // takes 3 asks. Input 7 matches none and ends after 4 without an answer. Result 1 gives OK
    // with status 1, result 0 gives NG with status 0.
    const Case cases[] = {
        {0, 1, 1, "ADC RGB\n", "ADC RGB OK", 1},   {1, 0, 2, "ADC COMP\n", "ADC COMP NG", 0},
        {2, 1, 3, "ADC PAL\n", "ADC PAL OK", 1},   {3, 1, 4, "ADC NTSC\n", "ADC NTSC OK", 1},
        {3, 0, 4, "ADC NTSC\n", "ADC NTSC NG", 0}, {7, 1, 4, "", "", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE("input " + std::to_string(c.input));
        zz::sim::State().adcInput = c.input;
        zz::sim::State().adcResult = c.result;
        Outcome out = Run(RequestFrame(0x41, 0x01, {0}));
        std::vector<std::string> journal = {kUiOff, "SetUARTExecutingResult 0", "CMD_Handle 40 EE A3 5C"};
        for (int i = 0; i < c.asks; ++i) journal.push_back("GetInputSouce");
        const bool answered = *c.answer != '\0';
        if (answered) {
            journal.push_back("GetADCResult " + std::to_string(c.input));
            journal.push_back("ANSWER");
        }
        // The UI handling is not switched back on.
        EXPECT_EQ(Join(out.journal), Expect(journal));
        EXPECT_EQ(Hex(out.console),
                  Hex(AckFrame() + (answered ? AnswerFrame(c.status, c.answer) : std::string())));
        EXPECT_NE(out.diag.find("ADC ADJ\n"), std::string::npos);
        // find() with the empty line of input 7 would succeed whatever was logged, so that case is
        // left out.
        if (answered) {
            EXPECT_NE(out.diag.find(c.line), std::string::npos);
        }
    }
}

// ---- Serial number ------------------------------------------------------------

std::vector<int> SerialValues(const std::string& s) {
    std::vector<int> v;
    // Going through unsigned char keeps bytes above 0x7F in the range 0 to 255; a signed char
    // would turn 0xC3 into -61.
    for (unsigned char c : s) v.push_back(c);
    return v;
}

TEST_F(FactoryDataTest, SerialNumberWrittenIsReadBack) {
    Outcome write = Run(RequestFrame(0x55, 0x01, SerialValues("ZZTV55U8EU000123")));
    EXPECT_EQ(Hex(write.console), Hex(AckFrame() + AnswerFrame(1, "SN : ZZTV55U8EU000123")));
    EXPECT_EQ(Join(write.journal),
              Expect({kUiOff, "WriteSerialNumForATCmd ZZTV55U8EU000123", "ANSWER", kUiOn}));
    EXPECT_NE(write.diag.find("Serial Number Write\n"), std::string::npos);

    Outcome read = Run(RequestFrame(0x55, 0x00, {0}));
    EXPECT_EQ(Hex(read.console), Hex(AckFrame() + AnswerFrame(1, "SN : ZZTV55U8EU000123")));
    EXPECT_EQ(Join(read.journal), Expect({kUiOff, "ReadSerialNumForATCmd", "ANSWER", kUiOn}));
    EXPECT_NE(read.diag.find("Serial Number Read\n"), std::string::npos);
}

TEST_F(FactoryDataTest, SerialNumberAnswersOneCharacterPerByteUpToAZeroByte) {
    // 7 characters, the zero byte and 8 more make up the 16 values sent. What follows the zero is
    // absent from both the answer to the write and the later read.
    std::vector<int> withZero = SerialValues("ABCDEFG");
    withZero.push_back(0);
    for (char c : std::string("IJKLMNOP")) withZero.push_back(c);
    EXPECT_EQ(Hex(Run(RequestFrame(0x55, 0x01, withZero)).console),
              Hex(AckFrame() + AnswerFrame(1, "SN : ABCDEFG")));
    EXPECT_EQ(Hex(Run(RequestFrame(0x55, 0x00, {0})).console),
              Hex(AckFrame() + AnswerFrame(1, "SN : ABCDEFG")));

    // Bytes outside printable ASCII are passed on as they are, one each.
    std::vector<int> raw = {0xC3, 0xA9, 0x7F, 0x01, 'Z', 0xFF, '1', '2',
                            '3',  '4',  '5',  '6',  '7', '8',  '9', '0'};
    std::string rawText;
    for (int b : raw) rawText.push_back(static_cast<char>(b));
    // 0xC3 0xA9 would be a single character in UTF-8 but counts as two here. The 0xFF inside the
    // text is no new frame start, as the length byte decides where a frame ends.
    EXPECT_EQ(Hex(Run(RequestFrame(0x55, 0x01, raw)).console),
              Hex(AckFrame() + AnswerFrame(1, "SN : " + rawText)));
    EXPECT_EQ(Hex(Run(RequestFrame(0x55, 0x00, {0})).console),
              Hex(AckFrame() + AnswerFrame(1, "SN : " + rawText)));
}

TEST_F(FactoryDataTest, SerialNumberReadLooksAtTheValueFirst) {
    Outcome out = Run(RequestFrame(0x55, 0x00, {1}));
    EXPECT_EQ(Join(out.journal), kRefused);
    EXPECT_EQ(out.diag.find("Serial Number Read"), std::string::npos);
}

// ---- Version self-check -----------------------------------------------------

// Slot sizes of the version record and the answer each slot goes in.
struct Slot {
    int size, answer;
};
// Offsets follow from the sizes: slot 7 starts at 20 + 2 * 30 + 3 * 50 = 230. The answers take
// 270, 150, 180, 300 and 330 bytes of slots, 1230 in all, which must equal the record size. A
// changed size moves every later slot.
const Slot kSlots[] = {{20, 1}, {30, 1}, {30, 1}, {50, 1}, {50, 1}, {50, 1}, {40, 1}, {30, 2}, {30, 2},
                       {30, 2}, {30, 2}, {30, 2}, {30, 3}, {30, 3}, {30, 3}, {30, 3}, {30, 3}, {30, 3},
                       {30, 4}, {30, 4}, {50, 4}, {50, 4}, {40, 4}, {40, 4}, {30, 4}, {30, 4}, {30, 5},
                       {50, 5}, {50, 5}, {50, 5}, {50, 5}, {50, 5}, {50, 5}};

// The five answers a record gives.
std::vector<std::string> VersionAnswers(const std::string& record) {
    std::vector<std::string> answers(5);
    size_t offset = 0;
    for (const Slot& s : kSlots) {
        // substr throws when the offset lies past the end, so the record must be there in full
        // before this is called.
        std::string slot = record.substr(offset, static_cast<size_t>(s.size));
        // Without a zero byte find() gives npos and the whole slot is taken, but no byte of the
        // next one.
        answers[static_cast<size_t>(s.answer - 1)] += slot.substr(0, slot.find('\0'));
        offset += static_cast<size_t>(s.size);
    }
    return answers;
}

TEST_F(FactoryDataTest, VersionSelfCheckAnswersTheRecordTheMiddlewareWrote) {
    m_manager->m_u8ATCmdInfo = 0;
    Outcome out = Run(RequestFrame(0x80, 0x00, {0}));
    std::string record = ReadSandboxFile("/OAD/ATCmdVersionCheck.txt");
    ASSERT_EQ(record.size(), 1230u);
    std::vector<std::string> answers = VersionAnswers(record);
    std::string expected = AckFrame();
    for (const std::string& a : answers) expected += AnswerFrame(1, a);
    EXPECT_EQ(Hex(out.console), Hex(expected));
    EXPECT_FALSE(answers[0].empty());
    // The report is used up: the field is back at 0 after the command, so a later check does not
    // start with a stale one.
    EXPECT_EQ(m_manager->m_u8ATCmdInfo, 0);
    ASSERT_FALSE(out.journal.empty());
    EXPECT_EQ(out.journal.front(), "GetManagerInformation");
    EXPECT_EQ(std::count(out.journal.begin(), out.journal.end(), kAnswerPause), 5);
    // The version check leaves the UI handling alone.
    EXPECT_EQ(std::count(out.journal.begin(), out.journal.end(), kUiOff), 0);
    const std::string slot7 = record.substr(230, 40).c_str();
    const std::string slot21 = record.substr(660, 50).c_str();
    for (const std::string& line :
         {std::string("Versions-Self Check (Direct)\n"), std::string("~~ Stop Query\n"),
          std::string("~~ File open successed !!  \n"), "~~4 " + slot7 + ", " + slot21 + " \n"}) {
        EXPECT_NE(out.diag.find(line), std::string::npos) << line << out.diag;
    }
    // The middleware reported at once: the wait is one 500 ms window of its clock.
    uint64_t waited = zz::sim::VirtualMicros() - 5 * 1000000u;
    // The five answer pauses of one second each are already taken off. More than 500000 and less
    // than 1000000 means one window and not two. The clock is read as a total, so another Run
    // before this point would upset the range.
    EXPECT_GT(waited, 500000u);
    EXPECT_LT(waited, 1000000u);
}

TEST_F(FactoryDataTest, VersionSelfCheckKeepsLookingUntilTheMiddlewareReports) {
    zz::sim::State().atCmdInfoValue = 0;
    // The run moves the virtual clock and this thread only watches it. At 1.2 s the first 500 ms
    // window is over without a report, so the command must have gone on waiting.
    std::thread late([this] {
        while (zz::sim::VirtualMicros() < 1200000u) std::this_thread::yield();
        m_manager->SetATCmdInfo(3);
    });
    Outcome out = Run(RequestFrame(0x80, 0x00, {0}));
    // The join comes before the checks, because a std::thread destroyed while joinable ends the
    // program.
    late.join();
    EXPECT_EQ(AnswersOf(out).size(), 5u);
    EXPECT_GE(zz::sim::VirtualMicros(), 1200000u + 5 * 1000000u);
    EXPECT_EQ(m_manager->m_u8ATCmdInfo, 0);
}

TEST_F(FactoryDataTest, VersionSelfCheckWithAReportAlreadyThereWaitsOneWindow) {
    zz::sim::State().atCmdInfoValue = 0;
    // The report is set before the request, yet the lower limit of 500000 shows that the command
    // still waits out a full window.
    m_manager->m_u8ATCmdInfo = 1;
    Outcome out = Run(RequestFrame(0x80, 0x00, {0}));
    EXPECT_EQ(AnswersOf(out).size(), 5u);
    uint64_t waited = zz::sim::VirtualMicros() - 5 * 1000000u;
    EXPECT_GT(waited, 500000u);
    EXPECT_LT(waited, 1000000u);
}

TEST_F(FactoryDataTest, VersionSelfCheckThatIsNeverReportedGivesUpOnRelease) {
    zz::sim::State().atCmdInfoValue = 0;
    zz::sim::ReleaseFlag() = 1;
    Outcome out = Run(RequestFrame(0x80, 0x00, {0}));
    EXPECT_EQ(Hex(out.console), Hex(AckFrame()));
    // The index size() - 2 below needs this guard. The last entries are the restores: giving up
    // still puts the log settings back.
    ASSERT_GE(out.journal.size(), 3u);
    EXPECT_EQ(out.journal.front(), "GetManagerInformation");
    EXPECT_EQ(out.journal[out.journal.size() - 2], kRestoreDmesg);
    EXPECT_EQ(out.diag.find("~~ Stop Query"), std::string::npos);
}

TEST_F(FactoryDataTest, VersionSelfCheckWithoutARecordAnswersNothing) {
    // The report still arrives but no file is written, so the command gets past the wait and fails
    // at opening the record. It must still clear the report and run the restores.
    zz::sim::State().managerInformationWritesRecord = 0;
    Outcome out = Run(RequestFrame(0x80, 0x00, {0}));
    EXPECT_EQ(Hex(out.console), Hex(AckFrame()));
    EXPECT_NE(out.diag.find("~~ File2 open failed !!  \n"), std::string::npos);
    EXPECT_EQ(out.journal.back(), kRestoreRingLog);
    EXPECT_EQ(m_manager->m_u8ATCmdInfo, 0);
    EXPECT_EQ(Join(Run(RequestFrame(0x80, 0x00, {1})).journal), kRefused);
}

TEST_F(FactoryDataTest, VersionRecordWithOnlyTheFirstSlotGivesFourEmptyAnswers) {
    zz::sim::State().versionSlots = {"ZZ55U8"};
    Outcome out = Run(RequestFrame(0x80, 0x00, {0}));
    // An empty answer is still a frame: status 01, length 04, complement FB, and checksum 00
    // because 01 + 04 + FB = 0x100.
    EXPECT_EQ(Hex(out.console), Hex(AckFrame() + AnswerFrame(1, "ZZ55U8") + AnswerFrame(1, "") +
                                    AnswerFrame(1, "") + AnswerFrame(1, "") + AnswerFrame(1, "")));
}

TEST_F(FactoryDataTest, VersionAnswersLongerThanOneFrameGoOutWhole) {
    std::vector<std::string> slots;
    for (size_t i = 0; i < sizeof kSlots / sizeof kSlots[0]; ++i) {
        // Each slot is filled up to its closing NUL. Answer 1 has 7 slots, so 270 - 7 = 263
        // characters; answers 2 to 5 have 145, 174, 292 and 323. With 251 to a frame that is 2 + 1
        // + 1 + 2 + 2 = 8 frames.
        slots.push_back(
            std::string(static_cast<size_t>(kSlots[i].size - 1), static_cast<char>('A' + i % 26)));
    }
    zz::sim::State().versionSlots = slots;
    Outcome out = Run(RequestFrame(0x80, 0x00, {0}));
    std::vector<std::string> answers = VersionAnswers(ReadSandboxFile("/OAD/ATCmdVersionCheck.txt"));
    std::vector<ParsedFrame> frames = AnswersOf(out);
    std::string all;
    for (const std::string& a : answers) all += a;
    EXPECT_EQ(Texts(frames), all);
    // Answers 1, 4 and 5 exceed 251 bytes and take two frames each.
    EXPECT_EQ(frames.size(), 8u);
    for (const ParsedFrame& f : frames) EXPECT_LE(f.text.size(), 251u);
}

TEST_F(FactoryDataTest, VersionSlotWithoutItsNulIsReadNoFurther) {
    // The middleware must not write its own record, or it would replace the one built here.
    zz::sim::State().managerInformationWritesRecord = 0;
    std::string record(1230, '\0');
    // The M run touches SW1 directly, and the V run touches BOOT: slot 7 covers bytes 230 to 269
    // and slot 8 starts at 270. Reading past a full slot would repeat SW1 or BOOT in the text.
    record.replace(0, 20, std::string(20, 'M'));    // slot 1, full
    record.replace(20, 3, "SW1");                   // slot 2
    record.replace(230, 40, std::string(40, 'V'));  // slot 7, full
    record.replace(270, 4, "BOOT");                 // slot 8
    WriteSandboxFile("/OAD/ATCmdVersionCheck.txt", record);
    Outcome out = Run(RequestFrame(0x80, 0x00, {0}));
    std::vector<ParsedFrame> frames = AnswersOf(out);
    ASSERT_EQ(frames.size(), 5u);
    EXPECT_EQ(frames[0].text, std::string(20, 'M') + "SW1" + std::string(40, 'V'));
    EXPECT_EQ(frames[1].text, "BOOT");
    // Slot 21 is all zeros, so nothing stands between the space after the comma and the space
    // before the line end.
    EXPECT_NE(out.diag.find("~~4 " + std::string(40, 'V') + ",  \n"), std::string::npos) << out.diag;
}

// ---- Access-point scan ----------------------------------------------------------

zz::sim::SimAccessPoint Point(const std::string& name, int n, int32_t signal = -40,
                              uint32_t frequency = 2412) {
    zz::sim::SimAccessPoint p;
    p.name = name;
    // n = 1 gives 10:11:12:13:14:15. The cast wraps from n = 16 on, where 256 becomes 00, so such
    // points share addresses with earlier ones and their names must tell them apart.
    for (int k = 0; k < 6; ++k) p.bssid[k] = static_cast<uint8_t>(n * 16 + k);
    p.signal = signal;
    p.frequency = frequency;
    return p;
}

// The text of one entry as it appears in an answer line.
std::string EntryText(const zz::sim::SimAccessPoint& p, const std::string& frequency,
                      const std::string& signal) {
    char address[32];
    snprintf(address, sizeof address, "%02X:%02X:%02X:%02X:%02X:%02X", p.bssid[0], p.bssid[1], p.bssid[2],
             p.bssid[3], p.bssid[4], p.bssid[5]);
    // Each field, the last included, is followed by a comma and a space, so entries join without
    // anything between them. Frequency and signal come in as text because the answer may cut them
    // short.
    return p.name + ", " + address + ", " + frequency + ", " + signal + ", ";
}

TEST_F(FactoryDataTest, ScanOfFiveAccessPointsSendsFourThenOne) {
    std::vector<zz::sim::SimAccessPoint> points;
    std::vector<std::string> texts;
    for (int i = 0; i < 5; ++i) {
        // 2412 shows as 241, its first three digits. The first entry reads "AP0,
        // 10:11:12:13:14:15, 241, -40, ", which is 34 characters, so four entries take 136 and fit
        // one frame.
        points.push_back(Point("AP" + std::to_string(i), i + 1, -40 - i));
        texts.push_back(EntryText(points.back(), "241", std::to_string(-40 - i)));
    }
    zz::sim::State().accessPoints = points;
    Outcome out = Run(RequestFrame(0x12, 0x06, {0}));
    EXPECT_EQ(Hex(out.console), Hex(AckFrame() + AnswerFrame(1, texts[0] + texts[1] + texts[2] + texts[3]) +
                                    AnswerFrame(1, texts[4])));
    EXPECT_EQ(Join(out.journal), Expect({kUiOff, "SetUARTExecutingResult 0", "StartAPScanningForFactory",
                                         "SleepUs 10000000", "WIFI_GetAPsList", "ANSWER", "ANSWER", kUiOn}));
    for (const char* line : {"WLAN AP Scan\n", "Get AP list!.\n"}) {
        EXPECT_NE(out.diag.find(line), std::string::npos);
    }
    std::string logged =
        "[MappingIRFactoryCmd] Response data: " + texts[4] + "\t Length: " + std::to_string(texts[4].size());
    EXPECT_NE(out.diag.find(logged), std::string::npos) << out.diag;
}

TEST_F(FactoryDataTest, ScanReportsAtMostSixteenAccessPoints) {
    std::vector<zz::sim::SimAccessPoint> points;
    for (int i = 0; i < 20; ++i) points.push_back(Point("N" + std::to_string(i), i));
    zz::sim::State().accessPoints = points;
    std::vector<ParsedFrame> frames = AnswersOf(Run(RequestFrame(0x12, 0x06, {0})));
    // 20 points go in and 16 come out in frames of four, so the last frame holds N12 to N15.
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[3].text.rfind("N12, ", 0), 0u);
    EXPECT_NE(frames[3].text.find("N15, "), std::string::npos);
    EXPECT_EQ(Texts(frames).find("N16, "), std::string::npos);
}

TEST_F(FactoryDataTest, ScanNumbersKeepTheWidthOfTheirFields) {
    zz::sim::State().accessPoints = {Point("Wide", 2, -1234567890, 5180)};
    std::vector<ParsedFrame> frames = AnswersOf(Run(RequestFrame(0x12, 0x06, {0})));
    ASSERT_EQ(frames.size(), 1u);
    // The frequency keeps 3 characters and the signal 9, the minus sign included. EntryText takes
    // only name and address from its point, so the defaults of Point do not matter.
    EXPECT_EQ(frames[0].text, EntryText(Point("Wide", 2), "518", "-12345678"));
}

TEST_F(FactoryDataTest, ScanLineThatCannotTakeTheNextEntrySendsItFirst) {
    // Names of the field's full 33 bytes, without their NUL: four entries
    // would not fit the answer line.
    std::vector<zz::sim::SimAccessPoint> points;
    std::string all;
    for (int i = 0; i < 5; ++i) {
        points.push_back(Point(std::string(33, static_cast<char>('a' + i)), i));
        all += EntryText(points.back(), "241", "-40");
    }
    zz::sim::State().accessPoints = points;
    std::vector<ParsedFrame> frames = AnswersOf(Run(RequestFrame(0x12, 0x06, {0})));
    EXPECT_EQ(Texts(frames), all);
    ASSERT_EQ(frames.size(), 3u);
    // An entry is 33 + 2 + 17 + 2 + 3 + 2 + 3 + 2 = 64 characters. Three make 192 and a fourth
    // would make 256, so the line goes out early. Entry 3 then goes alone because it is still the
    // fourth of its group; the early send does not restart the count.
    EXPECT_EQ(frames[1].text, EntryText(points[3], "241", "-40"));
    for (const ParsedFrame& f : frames) EXPECT_LT(f.text.size(), 200u);
}

TEST_F(FactoryDataTest, ScanWithoutAccessPointsIsHandledWithoutAnswer) {
    zz::sim::State().apNames.clear();
    Outcome none = Run(RequestFrame(0x12, 0x06, {0}));
    EXPECT_EQ(Hex(none.console), Hex(AckFrame()));
    // With an empty list the scan still runs in full, sleep included, and the UI handling comes
    // back on; only the answer is missing.
    EXPECT_EQ(Join(none.journal), Expect({kUiOff, "SetUARTExecutingResult 0", "StartAPScanningForFactory",
                                          "SleepUs 10000000", "WIFI_GetAPsList", kUiOn}));
    // A report that counts entries but carries none is taken as empty.
    zz::sim::State().scripted["WIFI_GetAPsList"] = [] { return 3; };
    EXPECT_EQ(Hex(Run(RequestFrame(0x12, 0x06, {0})).console), Hex(AckFrame()));
}

TEST_F(FactoryDataTest, ScanWithoutNetworkServiceAnswersFailure) {
    zz::sim::State().networkServiceMissing = true;
    Outcome out = Run(RequestFrame(0x12, 0x06, {0}));
    // The missing service is noticed before the scan starts: status 0 goes out and the journal has
    // neither the scan nor the sleep.
    EXPECT_EQ(Hex(out.console), Hex(AckFrame() + AnswerFrame(0, "WLAN AP Scan")));
    EXPECT_EQ(Join(out.journal), Expect({kUiOff, "SetUARTExecutingResult 0", "ANSWER", kUiOn}));
    EXPECT_NE(out.diag.find("[MappingIRFactoryCmd] Instance NULL\n"), std::string::npos);
    // The service is put back so that the refusal below can come only from the value 1.
    zz::sim::State().networkServiceMissing = false;
    EXPECT_EQ(Join(Run(RequestFrame(0x12, 0x06, {1})).journal), kRefused);
}

}  // namespace
