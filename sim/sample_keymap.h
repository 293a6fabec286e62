// A key map for the simulated TV, written to "/config/mufirkeymap" of the
// sandbox: each line gives the infrared key code, the key's name and the
// test system's key code; lines without the key code marker are ignored.
#ifndef ZUZUZIZEZAZ_SIM_SAMPLE_KEYMAP_H
#define ZUZUZIZEZAZ_SIM_SAMPLE_KEYMAP_H

namespace zz::sim {

constexpr char kSampleKeyMap[] =
    "# IR key map of the simulated TV: IR code, name, test key code\n"
    "keycode  0x0C   KEY_POWER           0x0101\n"
    "keycode  0x0D   KEY_MUTE            0x0102\n"
    "keycode  0x38   KEY_SOURCE          0x0103\n"
    "keycode  0x54   KEY_MENU            0x0104\n"
    "keycode  0x58   KEY_UP              0x0105\n"
    "keycode  0x59   KEY_DOWN            0x0106\n"
    "keycode  0x5A   KEY_LEFT            0x0107\n"
    "keycode  0x5B   KEY_RIGHT           0x0108\n"
    "keycode  0x5C   KEY_OK              0x0109\n"
    "keycode  0x0A   KEY_BACK            0x010A\n"
    "keycode  0x10   KEY_VOLUME_UP       0x010B\n"
    "keycode  0x11   KEY_VOLUME_DOWN     0x010C\n"
    "keycode  0x20   KEY_CHANNEL_UP      0x010D\n"
    "keycode  0x21   KEY_CHANNEL_DOWN    0x010E\n"
    "keycode  0x00   KEY_DIGIT_0         0x0110\n"
    "keycode  0x01   KEY_DIGIT_1         0x0111\n"
    "keycode  0x02   KEY_DIGIT_2         0x0112\n"
    "keycode  0x03   KEY_DIGIT_3         0x0113\n"
    "keycode  0x04   KEY_DIGIT_4         0x0114\n"
    "keycode  0x05   KEY_DIGIT_5         0x0115\n"
    "keycode  0x06   KEY_DIGIT_6         0x0116\n"
    "keycode  0x07   KEY_DIGIT_7         0x0117\n"
    "keycode  0x08   KEY_DIGIT_8         0x0118\n"
    "keycode  0x09   KEY_DIGIT_9         0x0119\n";

}  // namespace zz::sim

#endif
