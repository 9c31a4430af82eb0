/*
 * Holds the names by which the database recognises special variables in a slave's variable file.
 * They are plain constant tables: code elsewhere refers to an entry by its position, so the order
 * of the strings matters as much as their spelling.
 */
#include "tavi/core/database/sysvars.h"

namespace tavi {

// The order must follow enum SysVar: "test_mode" stands at position 37, the value of kSvTestMode.
// A name inserted in the middle shifts the ones after it, and a missing one leaves a null pointer
// at the end.
const char *const kSysVarNames[kSysVarCount] = {
    "com_ver",       "s_msgnum",         "lst_en",            "slon",
    "status_bak",    "lstatus_bak",      "SS2",               "rec_buf",
    "rp_trs",        "rp_fifo",          "rvar_data",         "rtf",
    "rtrs_act",      "samp_rate",        "rnumvar",           "rvar_addr",
    "rec_res",       "rec_pak",          "varscope",          "scope_lbuf",
    "mas_sc_mode",   "lb_varscope",      "SAVEPAGE",          "ENDSAVEPAGE",
    "pp",            "task_st",          "tmask",             "sp",
    "task_prior",    "SPARE",            "page0",             "IDDATAADDR",
    "rstpipe",       "pr_repeat",        "pu_ack",            "fl_bank1",
    "storever",      "test_mode",        "prl_data",          "boot_alt_tmp",
    "linkrs232",     "LBMODE",           "al_bcore_fl",       "boot_A_c6",
    "boot_c6",       "boot_c6_01",       "boot_A_c12",        "rfifo_full",
    "IPDATAADDR",    "APPLNAMEADDR",     "RECCLIP16",         "rec_trig_mode",
    "bootst",        "stopcnt",          "starchk",           "csumresult",
    "sizeresult",    "pagesafe",         "pagenum",           "comclrpage",
    "comreboot",     "wrflerrs",         "clrmode",           "sw_reset",
    "SAVE_PARAM_FALSH", "SAVE_PARAM_RAM_ST", "SAVE_PARAM_RAM_END", "ZIPVEXA",
    "FIRMNAME",      "boot_c12_02",      "guiIsActive",       "rec_start_t",
};

// Positions count from 0 but core types from 1, so "CORE_T01" at position 0 stands for type 1.
const char *const kCoreTypeMarkers[kCoreTypeMarkerCount] = {
    "CORE_T01", "CORE_T02", "CORE_T03", "CORE_T04", "CORE_T05",
    "CORE_T06", "CORE_T07", "CORE_T08", "CORE_T09", "CORE_T10",
    "CORE_T11", "CORE_T12", "CORE_T13", "CORE_T14", "CORE_T15",
};

const char *const kApplBoardMarker = "APPL_FPGA";
const char *const kClockMarker = "fclk";

}  // namespace tavi
