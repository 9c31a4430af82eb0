// The system variables that the library addresses by index, and the marker
// variables by which a variable file tells its board.
#pragma once
#include "tavi/core/database/db_records.h"

namespace tavi {

// Index 0 is a prefix ("com_ver12" gives protocol level 12); the others are
// exact names.
extern const char *const kSysVarNames[kSysVarCount];

enum SysVar {
    kSvComVer = 0, kSvMsgNum = 1, kSvLstEn = 2, kSvSlon = 3, kSvStatusBak = 4, kSvLStatusBak = 5,
    kSvSS2 = 6, kSvRecBuf = 7, kSvRpTrs = 8, kSvRpFifo = 9, kSvRvarData = 10, kSvRtf = 11,
    kSvRtrsAct = 12, kSvSampRate = 13, kSvRnumvar = 14, kSvRvarAddr = 15, kSvRecRes = 16,
    kSvRecPak = 17, kSvVarscope = 18, kSvScopeLbuf = 19, kSvMasScMode = 20, kSvLbVarscope = 21,
    kSvSavePage = 22, kSvEndSavePage = 23, kSvPp = 24, kSvTaskSt = 25, kSvTmask = 26, kSvSp = 27,
    kSvTaskPrior = 28, kSvSpare = 29, kSvPage0 = 30, kSvIdDataAddr = 31, kSvRstPipe = 32,
    kSvPrRepeat = 33, kSvPuAck = 34, kSvFlBank1 = 35, kSvStoreVer = 36, kSvTestMode = 37,
    kSvPrlData = 38, kSvBootAltTmp = 39, kSvLinkRs232 = 40, kSvLbMode = 41, kSvAlBcoreFl = 42,
    kSvBootAC6 = 43, kSvBootC6 = 44, kSvBootC6_01 = 45, kSvBootAC12 = 46, kSvRfifoFull = 47,
    kSvIpDataAddr = 48, kSvApplNameAddr = 49, kSvRecClip16 = 50, kSvRecTrigMode = 51,
    kSvBootSt = 52, kSvStopCnt = 53, kSvStarChk = 54, kSvCsumResult = 55, kSvSizeResult = 56,
    kSvPageSafe = 57, kSvPageNum = 58, kSvComClrPage = 59, kSvComReboot = 60, kSvWrFlErrs = 61,
    kSvClrMode = 62, kSvSwReset = 63, kSvSaveParamFlash = 64, kSvSaveParamRamSt = 65,
    kSvSaveParamRamEnd = 66, kSvZipVexa = 67, kSvFirmName = 68, kSvBootC12_02 = 69,
    kSvGuiIsActive = 70, kSvRecStartT = 71,
};

// Board-type markers: a variable file that defines marker k (1..15) gives
// its slave core type k.
constexpr int kCoreTypeMarkerCount = 15;
extern const char *const kCoreTypeMarkers[kCoreTypeMarkerCount];
// Variable whose absence marks a slave without application board (core
// types other than 0 and 2).
extern const char *const kApplBoardMarker;
// Variable that marks a file of core type 0 when no marker is defined.
extern const char *const kClockMarker;

}  // namespace tavi
