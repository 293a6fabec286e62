// The simulated TV's other middleware services, the sandboxed system-command
// runner and the clock.
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <regex>

#include "SimControl.h"

using zz::sim::Answer;
using zz::sim::JournalCall;

namespace {

// Sleep requests leave only a journal entry: no timer is armed, and the answer is 0 whatever the
// arguments.
class SimTimer : public KSrv_Timer {
public:
    int SetNoActionSleep(int s32Enable, int s32Minutes) override {
        JournalCall("SetNoActionSleep", {std::to_string(s32Enable), std::to_string(s32Minutes)});
        return 0;
    }
    int SetAutoSleepState(int s32Enable, KAPI_INPUT_SOURCE_TYPE eSource, int s32Minutes) override {
        JournalCall("SetAutoSleepState",
                    {std::to_string(s32Enable), std::to_string(eSource), std::to_string(s32Minutes)});
        return 0;
    }
};

// The file at pPath is not opened here; the verdict comes from hmacResult in the shared State.
class SimPreSharedKey : public KSrv_PreSharedKey {
public:
    int CheckHmac(const char* pPath, int s32Flag) override {
        JournalCall("CheckHmac", {pPath, std::to_string(s32Flag)});
        return Answer("CheckHmac", zz::sim::State().hmacResult);
    }
};

class SimSystemDatabase : public KSrv_System_Database {
public:
    int GetAudioSetting(_SoundSettingType* pSetting) override {
        JournalCall("GetAudioSetting");
        // Clears the whole record before the balance goes in, so every other field reads as 0. The
        // balance is narrowed to int8_t: 200 would be stored as -56.
        memset(pSetting, 0, sizeof *pSetting);
        pSetting->s8Balance = static_cast<int8_t>(Answer("GetAudioSetting", zz::sim::State().balance));
        return 0;
    }
    int GetDtvRoute() override {
        JournalCall("GetDtvRoute");
        return Answer("GetDtvRoute", zz::sim::State().dtvRoute);
    }
    int GetVideoSetting(T_KS_VIDEO* pVideo, KAPI_INPUT_SOURCE_TYPE eSource) override {
        JournalCall("GetVideoSetting", {std::to_string(eSource)});
        // Only the picture mode is written; other fields of the caller's record keep their
        // contents. eSource is journaled but does not select a different value.
        pVideo->s32PictureMode = Answer("GetVideoSetting", zz::sim::State().pictureMode);
        return 0;
    }
};

class SimSound : public KSrv_SSSound {
public:
    int GetVolume() override {
        JournalCall("GetVolume");
        return Answer("GetVolume", zz::sim::State().volume);
    }
};

class SimFactoryDefault : public KSrv_Factory_Default {
public:
    int GetFactoryData(uint32_t u32Item, uint8_t* pValue) override {
        JournalCall("GetFactoryData", {std::to_string(u32Item)});
        // Item 97 is the one item with a value behind it. For any other item the caller's byte
        // stays untouched while the call still returns 0, so a caller must set it beforehand.
        if (u32Item == 97)
            *pValue = static_cast<uint8_t>(Answer("GetFactoryData", zz::sim::State().factoryData97));
        return 0;
    }
};

class SimDtv : public KSrv_Dtv {
public:
    int GetCurrentProgram(KS_DTV_CURRENT_PROGRAM* pProgram) override {
        JournalCall("GetCurrentProgram");
        pProgram->u32ProgramNumber =
            static_cast<uint32_t>(Answer("GetCurrentProgram", zz::sim::State().dtvProgram));
        return 0;
    }
};

// The scan list handed out by WIFI_GetAPsList lives in m_entries, owned by this object. A report's
// pEntries holds only until the next WIFI_GetAPsList call rebuilds that vector, and the caller
// must not free it.
class SimNetwork : public KSrv_Network {
public:
    int StartAPScanningForFactory() override {
        JournalCall("StartAPScanningForFactory");
        return Answer("StartAPScanningForFactory", 1);
    }
    int WIFI_GetAPsList(network_wifi_ap_scan_result_rpt_s* pReport) override {
        JournalCall("WIFI_GetAPsList");
        // Works on a copy, so entries made up below from apNames do not end up in State. Full
        // access points take precedence; the plain names count only when there are none.
        std::vector<zz::sim::SimAccessPoint> points = zz::sim::State().accessPoints;
        if (points.empty()) {
            const std::vector<std::string>& names = zz::sim::State().apNames;
            for (size_t i = 0; i < names.size(); ++i) {
                zz::sim::SimAccessPoint p;
                p.name = names[i];
                // Derives distinct, repeatable data from the index. The second name (i = 1) gets
                // address bytes 20 21 22 23 24 25 in hex, signal -47 and frequency 5180. The cast
                // keeps the low byte, so addresses repeat after 16 names.
                for (unsigned k = 0; k < 6; ++k) p.bssid[k] = static_cast<uint8_t>(0x10 * (i + 1) + k);
                p.signal = -40 - static_cast<int32_t>(i) * 7;
                p.frequency = i % 2 == 0 ? 2412 : 5180;
                points.push_back(p);
            }
        }
        m_entries.assign(points.size(), network_wifi_ap_entry_s());
        for (size_t i = 0; i < points.size(); ++i) {
            network_wifi_ap_entry_s& e = m_entries[i];
            // Zero fill comes before the copies: it supplies the NUL after a name shorter than the
            // field.
            memset(&e, 0, sizeof e);
            // A name of the field's full width is stored without its NUL, as
            // a real scan report may hold it.
            memcpy(e.szSSID, points[i].name.data(), std::min(points[i].name.size(), sizeof e.szSSID));
            memcpy(e.au8Bssid, points[i].bssid, sizeof e.au8Bssid);
            e.s32Signal = points[i].signal;
            e.u32Frequency = points[i].frequency;
        }
        // An empty list is reported as a null pointer, so a caller must look at the count before
        // reading an entry.
        pReport->pEntries = m_entries.empty() ? nullptr : m_entries.data();
        pReport->u32Count =
            static_cast<uint32_t>(Answer("WIFI_GetAPsList", static_cast<int>(m_entries.size())));
        return 0;
    }
    int WakeOnWLAN_Testing() override {
        JournalCall("WakeOnWLAN_Testing");
        return Answer("WakeOnWLAN_Testing", zz::sim::State().wakeOnWlan);
    }

private:
    std::vector<network_wifi_ap_entry_s> m_entries;
};

// The three numbers are journaled, but the answer is the same atvProgram value for each of them,
// and the data pointer is neither read nor written.
class SimAtvDatabase : public KSrv_ATV_Database {
public:
    int GetProgramCtrl(int s32Ctrl, int s32Arg1, int s32Arg2, void* /*pData*/) override {
        JournalCall("GetProgramCtrl",
                    {std::to_string(s32Ctrl), std::to_string(s32Arg1), std::to_string(s32Arg2)});
        return Answer("GetProgramCtrl", zz::sim::State().atvProgram);
    }
};

// True for an absolute path without "." or ".." components.
bool SafeLibraryPath(const std::string& path) {
    if (path.empty() || path[0] != '/') return false;
    // The command patterns admit dots and slashes, so "/OAD/../../x" would match them and climb
    // out of the sandbox once the root is put in front. A path turned down here makes its command
    // fall through to the final -1.
    return path.find("/..") == std::string::npos && path.find("/./") == std::string::npos;
}

// Carries out the library's fixed command lines inside the sandbox; any
// other line is refused. Nothing is handed to a shell.
class SimSystem : public kapi_system {
public:
    int SystemCmd(const char* pCommandLine) override {
        // A std::string must not be built from a null pointer, so null becomes an empty line,
        // which is journaled and then refused like any unknown command.
        std::string line = pCommandLine == nullptr ? std::string() : pCommandLine;
        JournalCall("SystemCmd", {line});
        int rc = Run(line);
        if (rc < 0) fprintf(stderr, "sim: refused command line [%s]\n", line.c_str());
        return rc;
    }

private:
    // Patterns must match the whole line, so "rm /a; rm /b" fits none of them: no path may hold a
    // semicolon or a space. The static patterns are compiled once, on the first call.
    static int Run(const std::string& line) {
        static const std::regex kRm("rm(?: -r?f| -rf)? (/[A-Za-z0-9_./-]+)");
        static const std::regex kTouch("touch (/[A-Za-z0-9_./-]+)");
        static const std::regex kChmod("chmod ([0-7]{3,4})(?: -Rf)? (/[A-Za-z0-9_./-]+)");
        static const std::regex kEcho("echo ([0-9]+) > (/sys/class/misc/ringlog/[a-z_]+)");
        static const std::regex kDmesg("dmesg -n([1-8])");
        static const char* kRemount = "umount /ciplus; mount -t ext4 -o rw /dev/mmcblk0p22 /ciplus";
        std::smatch m;
        if (line == "sync") return 0;
        // Compared as one exact string, and no mount takes place; only the flag in State records
        // it.
        if (line == kRemount) {
            zz::sim::State().ciplusRemounted = true;
            return 0;
        }
        if (std::regex_match(line, m, kDmesg)) {
            // The pattern lets through a single digit from 1 to 8, so stoi can neither throw nor
            // overflow.
            zz::sim::State().dmesgLevel = std::stoi(m[1]);
            return 0;
        }
        // A file the key partition does not let change fails the command
        // and stays as it is, as rm, touch and chmod fail on a read-only
        // folder or an immutable file.
        if (std::regex_match(line, m, kRm) && SafeLibraryPath(m[1])) {
            // The check takes the library path, since the immutable list and the key folder are
            // written that way; TvPath is applied only for the host call. unlink removes a single
            // file, so a folder gives 1 even with -rf.
            if (zz::sim::ChangeRefused(m[1])) return 1;
            return ::unlink(zz::sim::TvPath(m[1]).c_str()) == 0 ? 0 : 1;
        }
        if (std::regex_match(line, m, kTouch) && SafeLibraryPath(m[1])) {
            if (zz::sim::ChangeRefused(m[1])) return 1;
            std::ofstream(zz::sim::TvPath(m[1]), std::ios::app);
            return 0;
        }
        if (std::regex_match(line, m, kChmod) && SafeLibraryPath(m[2])) {
            if (zz::sim::ChangeRefused(m[2])) return 1;
            // Mode digits are read as octal: "755" becomes 493, which is 0755. Three or four octal
            // digits always fit mode_t. With -Rf, too, only the named path is changed.
            return ::chmod(zz::sim::TvPath(m[2]).c_str(), static_cast<mode_t>(std::stoul(m[1], nullptr, 8)));
        }
        // This path needs no SafeLibraryPath call: after the fixed folder only lower-case letters
        // and underscores may follow, so it cannot hold a dot or another slash. The folder must
        // already exist, or opening fails and the answer is 1.
        if (std::regex_match(line, m, kEcho)) {
            std::ofstream out(zz::sim::TvPath(m[2]), std::ios::trunc);
            out << m[1] << "\n";
            return out ? 0 : 1;
        }
        return -1;
    }
};

}  // namespace

// The object is built on the first call and shared by all later ones. Callers get a borrowed
// pointer and must not delete it; the other getters below work the same way.
KSrv_Timer* KSrv_Control_common::GetKSrvTimer() {
    static SimTimer s_timer;
    return &s_timer;
}

KSrv_PreSharedKey* KSrv_Control_common::GetKSrvPreSharedKey() {
    static SimPreSharedKey s_psk;
    return &s_psk;
}

KSrv_System_Database* KSrv_Control_common::GetKSrvSystemDatabase() {
    static SimSystemDatabase s_db;
    return &s_db;
}

KSrv_SSSound* KSrv_Control_common::GetKSrvSSSound() {
    static SimSound s_sound;
    return &s_sound;
}

KSrv_Factory_Default* KSrv_Control_common::GetKSrvFactoryDefault() {
    static SimFactoryDefault s_factory;
    return &s_factory;
}

KSrv_Dtv* KSrv_Control_TV::GetKSrvDtv() {
    static SimDtv s_dtv;
    return &s_dtv;
}

KSrv_Network* KSrv_Control_TV::GetKSrvNetwork() {
    static SimNetwork s_network;
    // The flag is read on each call, so setting it affects the next request for the service, while
    // a pointer obtained earlier stays usable.
    return zz::sim::State().networkServiceMissing ? nullptr : &s_network;
}

KSrv_ATV_Database* KSrv_Control_TV::GetKSrvAtvDatabase() {
    static SimAtvDatabase s_atv;
    return &s_atv;
}

kapi_system* kapi_interface_common::Get_kapi_system() {
    static SimSystem s_system;
    return &s_system;
}

// Microseconds are cut down to whole milliseconds, so 1999 gives 1. The 32-bit result starts again
// at 0 after about 49.7 days.
uint32_t kapi_time_utility::GetTime0() { return static_cast<uint32_t>(zz::sim::NowMicros() / 1000); }

// Unsigned subtraction stays right across one wrap of the counter: a start of 0xFFFFFFF0 and a
// present time of 0x10 give 32 ms.
uint32_t kapi_time_utility::TimeDiffFromNow0(uint32_t u32Start) { return GetTime0() - u32Start; }
