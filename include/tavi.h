/*
 * tavi: PC-side link to networked DSP controllers ("slaves").
 *
 * Every function is exported from tavi.dll with C linkage and the __cdecl
 * calling convention under the name and ordinal listed in tavi.def.
 * A controller handle is the opaque pointer returned by openRVX; a null
 * handle means the default controller (the one most recently made). With a
 * null handle and no default controller, or a handle that is no live
 * controller, a function that works on a controller does nothing and
 * returns -1.
 * Results are integer codes, 0 for success; GetErrorStr gives their text.
 */
#ifndef TAVI_H
#define TAVI_H

#ifdef __cplusplus
extern "C" {
#endif

#ifdef TAVI_BUILD
#define TAVI_API __declspec(dllexport)
#else
#define TAVI_API __declspec(dllimport)
#endif

/*
 * Loading and unloading. The library starts no thread when it loads. When it
 * is unloaded with FreeLibrary it deletes the default controller, stops the
 * threads of every other controller and stops its GUI thread, each with a
 * bounded wait. Hosts should nevertheless delete every controller with
 * deleteRVX(h, 1) before FreeLibrary: unloading runs under the system's
 * loader lock, where a thread cannot finish ending.
 *
 * Message boxes. When the environment variable TAVI_MSGBOX_LOG names a file
 * when the library loads, no box is shown: each is appended to that file as
 * one line (caption, text and style, separated by tabs) and answered with
 * its default button, and beeps are logged instead of sounded.
 */

/* Library banner: "Olvantrix TAVI DLL 1.14" followed by two blanks, and
 * " (MFC)" once a GUI thread was started (setMFCmode). When show is non-zero
 * it is first shown in a message box with an empty caption. */
TAVI_API const char *__cdecl ver(int show);

/* Starts the library's GUI thread unless one runs, and returns once its
 * hidden main window exists. From then on the windows of the library are
 * made and destroyed in that thread, and exports that hand work to it
 * return 1 (the work's own result is where the export documents it). */
TAVI_API void __cdecl setMFCmode(void);

/* Writes the text of a result code into text, which must hold 300 bytes
 * (the text is cut to 299 characters) and returns text (null when text is
 * null). Codes without a text of their own give "Error %d"; a result
 * relayed by another library instance (bit 0x40000000) gets " R" appended.
 * name is the variable, function, state or command name some texts quote
 * (only its first 99 characters are used; null is an empty name). When
 * handle (null: the default controller) is a live controller and slave lies
 * in 0...31, the slave is named by its name from the controller's database
 * followed by its number in parentheses, "drive(2)", and by "(5)" when that
 * slave has no name; else as "slave 5". */
TAVI_API char *__cdecl GetErrorStr(int code, const char *name, int slave, char *text, void *handle);

/* ---- Controllers ------------------------------------------------------- */

/* Chooses what openRVX builds: mode 1 makes controllers that also take
 * frames beginning with the PCU start byte (only its low byte is used); any
 * other mode the plain controller. reserved is kept and not read.
 * Returns 0. */
TAVI_API int __cdecl setModeEx(int mode, int pcuStartByte, int reserved);

/* Makes a controller from the slave database in directory (a folder ending
 * with a backslash) and its configuration file (null: "system.rvx"), makes
 * it the default controller and returns its handle. With a null or empty
 * directory the current configuration of the recent list ("wddbtavi.sav")
 * is used, else the folder of the "RVX_DB" setting. The communication
 * settings are read from "comtavi.sav" (folder of the "RVX_SAV" setting).
 * Errors met while loading the database are shown in boxes (beeps only
 * after disErrMsgBox(1)); a configuration file that cannot be read or is
 * broken still gives a controller, whose slave table is then empty (choose
 * another configuration or call updateDataBase). directory may have at
 * most 199 characters with its closing backslash (198 without it, as the
 * backslash is added), cnfFile at most 199: a longer one is refused whole,
 * never cut, with a box naming the limit. Returns null, and leaves no
 * default controller, for such a path and when memory runs out. No medium
 * is opened. */
TAVI_API void *__cdecl openRVX(const char *directory, const char *cnfFile);

/* Removes a controller (null: the default; then there is no default
 * controller until the next openRVX): wakes threads waiting on it, closes
 * its windows and its medium, waits up to 5 s for calls still running on it
 * and frees it (a controller still in use after that is left in memory,
 * never freed under a running call). A handle that is no live controller is
 * ignored. A non-zero stopGui also stops the GUI thread, with or without a
 * controller. */
TAVI_API void __cdecl deleteRVX(void *handle, int stopGui);

/* Rebuilds the slave database from the controller's configuration in the
 * caller's thread and asks all slaves for their states. */
TAVI_API void __cdecl updateDataBase(void *handle);

/* text (at least 400 bytes) receives the database folder followed directly
 * by the configuration file name. Returns 0; -1 when text is null. */
TAVI_API int __cdecl getRvxCnfFname(char *text, void *handle);

/* name (at least 25 bytes) receives the name of slave 0...31 from the
 * configuration (empty when the slave is not configured). Returns 0; 31
 * (empty name) for a slave number outside 0...31; -1 when name is null. */
TAVI_API int __cdecl getSlaveFname(char *name, int slave, void *handle);

/* Switches the error boxes of database loading and of the version check
 * off (non-zero) or on (0) for the whole process. Returns 1 when the boxes
 * now show, else 0. */
TAVI_API int __cdecl disErrMsgBox(int disable);
/* As disErrMsgBox; the same switch also governs the firmware version window
 * that a version mismatch opens. */
TAVI_API int __cdecl disAllErrMsgBox(int disable);

/* ---- Communication settings ------------------------------------------ */

/* Media: 0 RS485, 1 RS232 or USB serial, 2 CAN, 3 Ethernet, 4 EtherCAT.
 * Baud indexes 0...13: 1200, 2400, 4800, 9600, 19200, 38400, 56000, 57600,
 * 115200, 128000, 256000, 230400, 460800, 921600.
 *
 * setComPar applies new settings to the controller without saving them:
 * the baud index is limited to 0...13, the CAN bit-rate index to 0...7, the
 * CAN flag becomes CAN flags 2 (non-zero) or 4 (0); retries outside 1...150
 * become 8; the eighth value is ignored. When the port or the medium's state
 * asks for it, a serial port (media 0 and 1) is first opened for a test:
 * when that fails, the settings are stored without being applied and the
 * system's error code is returned (note: such codes share their numbers
 * with result codes). Otherwise returns 157 when an Ethernet link exists
 * that is not connected, else 0. */
TAVI_API int __cdecl setComPar(int comPort, int baudIndex, int medium, int canTxBase, int canRxBase,
                               int canBitRate, int canFlag, int ignored, int answerTimeoutMs, int retryPauseMs,
                               int retries, void *handle);

/* As setComPar, and for the Ethernet medium: ipAddress (null keeps the
 * stored one; at most 15 characters are used), remotePort (10001 selects
 * TCP, any other UDP) and the no-delay switch; the Ethernet terminal window
 * is not shown. */
TAVI_API int __cdecl setComParEx(int comPort, int baudIndex, int medium, int canTxBase, int canRxBase,
                                 int canBitRate, int canFlag, int ignored, int answerTimeoutMs, int retryPauseMs,
                                 int retries, const char *ipAddress, int remotePort, int noDelay, void *handle);

/* The stored values in the order of setComPar: the CAN flag is 1 when the
 * CAN flags are 2, else 0; the eighth value is 0. A null pointer skips its
 * value. Returns 0. */
TAVI_API int __cdecl getComPar(int *comPort, int *baudIndex, int *medium, int *canTxBase, int *canRxBase,
                               int *canBitRate, int *canFlag, int *ignored, int *answerTimeoutMs, int *retryPauseMs,
                               int *retries, void *handle);

/* As getComPar, and ipAddress (16 bytes), the remote port and the no-delay
 * switch. */
TAVI_API int __cdecl getComParEx(int *comPort, int *baudIndex, int *medium, int *canTxBase, int *canRxBase,
                                 int *canBitRate, int *canFlag, int *ignored, int *answerTimeoutMs,
                                 int *retryPauseMs, int *retries, char *ipAddress, int *remotePort, int *noDelay,
                                 void *handle);

/* Opens the medium of the controller's settings when it is closed. For a
 * serial medium (0 and 1) the COM port is first opened for a test: when
 * that fails, the system's error code is returned (as with setComPar) and
 * nothing is opened. Otherwise the medium is opened and its reader started;
 * returns 157 when an Ethernet link exists that is not connected, else 0.
 * A medium that is open already stays as it is. */
TAVI_API int __cdecl openPort(void *handle);

/* Closes the controller's medium: requests still waiting for an answer end
 * with the link result 153 (their callers return), the reader stops.
 * Returns 0. */
TAVI_API int __cdecl closePort(void *handle);

/* Connects the controller over Ethernet (medium 3) to ipAddress (null keeps
 * the stored address) and remotePort: TCP for port 10001, else UDP, whose
 * data port the device is first asked to open on its service port 30718
 * (with closeFlag set, it is asked to close the port first). The answer
 * time-out, retry pause and retries are taken; showTerminal shows the
 * link's terminal window. An address that is neither a dotted address nor
 * a host name of at most 15 characters is refused and nothing changes.
 * Returns 157 when the link's socket is not connected afterwards, else 0. */
TAVI_API int __cdecl ConnectEthernet(const char *ipAddress, int remotePort, int closeFlag, int showTerminal,
                                     int answerTimeoutMs, int retryPauseMs, int retries, void *handle);

/* Makes another library instance's Local Net server the controller's
 * medium: the controller's own medium is closed, its frames go to that
 * server, which queues them to its slaves and sends the answers back (errors
 * it relays carry 0x40000000). The server's address and port are those of
 * the network setup dialog (its settings file "socdlg.sav"). Returns 0; the
 * link's state shows in the results of the following requests (154 while it
 * is not connected). */
TAVI_API int __cdecl openRemote(void *handle);

/* Opens the controller's communication status window, or brings it to the
 * front when it is open. With a GUI thread (setMFCmode) the window lives
 * there and 1 is returned; without one it is made in the calling thread,
 * which must then run a message loop, and the result is 0, or -1 when the
 * window could not be made. With a null handle and no default controller
 * the result is 0. */
TAVI_API int __cdecl showcomstatus(void *handle);

/* ---- Messages, events and callbacks ------------------------------------
 * The controller keeps the slaves' messages (and its own) in a ring of 200
 * entries that waitOnMsgP empties: at most 199 unread messages are kept; when
 * the host does not take them the oldest are dropped and counted. A message
 * has a text (at most 151 characters), a colour (a palette value of the form
 * 0x02BBGGRR), a code, and 0 to 8 data words. */

/* Takes the oldest message. With timeoutMs other than 0 it first waits that
 * long for the message event (a negative time-out waits until a message
 * comes, releaseWaitMessage is called or the controller is deleted) and
 * returns 5 when it does not come. Then returns -2 when the ring is empty,
 * else 0 with: code, text (152 bytes: the text must hold 152), colour,
 * words (9 ints: the count, then the 8 data words, unused ones 0) and lost
 * (the messages dropped since the last call, then reset to 0). Each pointer
 * may be null. A controller that deleteRVX removes wakes its waiting calls,
 * which return -2. In a host callback of the same controller it does not
 * wait. -1 without controller. */
TAVI_API int __cdecl waitOnMsgP(int *code, char *text, int *colour, int *words, int *lost, int timeoutMs,
                                void *handle);
/* Sets the message event, so that a waiting waitOnMsgP returns (-2 when no
 * message came). Non-zero when the event was set; 0 without controller. */
TAVI_API int __cdecl releaseWaitMessage(void *handle);
/* The event code (1 when the controller is made): a message with this code,
 * at least one data word and a first data word n in 0...199 also goes to
 * event slot n, whose host event is then set. Returns 0 (-1 without
 * controller). */
TAVI_API int __cdecl setEventCode(int code, void *handle);
/* Event slots 0...199: insertEvent gives the slot a host event (a Win32
 * event handle). The library owns the handle from then on: it closes it
 * with closeEvent, when another handle replaces it in the slot, and when the
 * controller is deleted (a handle held by several slots is closed once), so
 * the host must not close it itself. Returns 0, -2 for a slot outside
 * 0...199, -1 without controller. */
TAVI_API int __cdecl insertEvent(int slot, void *event, void *handle);
/* Closes the slot's event and clears the slot: 0, -2 slot outside 0...199,
 * -3 closing failed (the handle is then kept), -1 without controller. */
TAVI_API int __cdecl closeEvent(int slot, void *handle);
/* The slot's event handle (null when none); (void *)-2 for a slot outside
 * 0...199, (void *)-1 without controller. */
TAVI_API void *__cdecl getEvent(int slot, void *handle);
/* The last message routed to the slot: text (152 bytes, may be null) and
 * words (9 ints: count and 8 data words, may be null). 0, -2 for a slot
 * outside 0...199, -1 without controller. */
TAVI_API int __cdecl getLastEventData(int slot, char *text, int *words, void *handle);

/* Host callbacks. A state-event callback gets the state's type and value
 * word when a watched state of a slave changes; a process-update callback
 * gets the process-update frame (start byte 0x33, its length byte L, then
 * L - 1 bytes: mask and values, and the checksum).
 *
 * Both run on the controller's reader thread, the thread that handles every
 * frame of its medium, while it holds the controller's communication lock:
 * until the callback returns, no answer of that controller is handled. A
 * callback must therefore return quickly and must not wait for the
 * controller's communication: variable, array, state and function calls of
 * the same controller (GetVarN, SetVarN, getArrayN, ...) are refused there
 * at once with 159; it must not call deleteRVX, closePort or anything that
 * closes or reopens the medium. waitOnMsgP called there does not wait (as
 * with time-out 0). Calls that wait for nothing (setEventCode,
 * releaseWaitMessage, waitOnMsgP, GetVarAddr) are allowed. The frame
 * pointer is valid only during the call. */
typedef void(__cdecl *TaviStateEventCallback)(int code, int parameter);
typedef void(__cdecl *TaviProcessUpdateCallback)(const unsigned char *frame);
/* Sets (null: removes) the state-event callback; a change takes effect
 * between two calls. Returns 1 (-1 without controller). */
TAVI_API int __cdecl setCallBackStEvnt(TaviStateEventCallback callback, void *handle);
/* Sets (null: removes) the process-update callback. Returns 1 (-1 without
 * controller). */
TAVI_API int __cdecl setCallBackPuUpd(TaviProcessUpdateCallback callback, void *handle);

/* ---- Variables, arrays, states and functions of one slave (0...31) ----
 * Names are looked up in the controller's slave database: an unknown name
 * gives 201, a 64-bit variable given to a 32-bit function 221. Other
 * results are the link's request errors (1...158), 400 + n for the slave's
 * error answer n, 114 for an answer of the wrong length, and 261 in place
 * of 0 when the request succeeded and the slave answered in boot mode.
 * A null pointer where the call needs data gives -1 (nothing done).
 * These calls wait for the slave's answer (with the settings' tries); they
 * may run from several host threads at once. Called from a host callback of
 * the same controller (see setCallBackStEvnt) they are refused at once with
 * 159: that thread delivers the answers they would wait for. */

/* The address word of a variable (type flags in the high bits, 0x20000000
 * for a float), or -100 when the slave has no such variable. third (may be
 * null) receives the third field of the variable's line in its variable
 * file, its type byte (0x80, for example). */
TAVI_API int __cdecl GetVarAddr(const char *name, int slave, int *third, void *handle);
/* As GetVarAddr; type (may be null) receives the type code (0 first). */
TAVI_API int __cdecl GetVarAddrType(const char *name, int slave, int *third, unsigned *type, void *handle);

/* Writes a variable: value is converted to the variable's type. Integers
 * are rounded towards zero and limited to their own range: -32768...32767
 * for a 16-bit variable (type 1), -2147483648...2147483647 for a 32-bit one
 * (a value beyond it is written as the nearest end, NaN as 0). A float
 * variable takes the nearest float (beyond the float range: infinity). */
TAVI_API int __cdecl SetVarN(const char *name, double value, int slave, void *handle);
/* Reads a variable into *value. */
TAVI_API int __cdecl GetVarN(const char *name, double *value, int slave, void *handle);
/* 64-bit integer variables (type 8; others give 220). */
TAVI_API int __cdecl SetVarN64(const char *name, long long value, int slave, void *handle);
TAVI_API int __cdecl GetVarN64(const char *name, long long *value, int slave, void *handle);

/* Arrays: count elements from the variable's address on. A count below 1
 * does nothing and returns 0. The N forms move the raw 32-bit words of the
 * elements through a float buffer, the DN forms convert each element
 * to and from double (as SetVarN does: integers rounded towards zero and
 * limited to the element's range, -32768...32767 for 16-bit elements), the
 * SN forms move 16-bit elements (variables of type 1 only, else 204). */
TAVI_API int __cdecl setArrayN(const char *name, float *values, int count, int slave, void *handle);
TAVI_API int __cdecl getArrayN(const char *name, float *values, int count, int slave, void *handle);
TAVI_API int __cdecl setArrayDN(const char *name, double *values, int count, int slave, void *handle);
TAVI_API int __cdecl getArrayDN(const char *name, double *values, int count, int slave, void *handle);
TAVI_API int __cdecl setArraySN(const char *name, short *values, int count, int slave, void *handle);
TAVI_API int __cdecl getArraySN(const char *name, short *values, int count, int slave, void *handle);

/* Reads up to 20 variables (names separated by blanks or commas) in one
 * request: types receives one type code per name, data the elements as the
 * slave sends them (at most 252 bytes). 203 when a name is unknown. */
TAVI_API int __cdecl getPac(const char *names, char *types, char *data, int slave, void *handle);
/* Reads readCount elements of one array and writes writeCount elements of
 * another in one request (raw element bytes both ways). */
TAVI_API int __cdecl getAndSetArrayN(const char *readName, int readCount, void *readData, const char *writeName,
                                     int writeCount, const void *writeData, int slave, void *handle);
/* As getAndSetArrayN with at most 100 values each way (larger counts are
 * cut to 100). The elements of a 16-bit array (type 1) go as 16-bit
 * integers, rounded towards zero and limited to -32768...32767, and are
 * read as signed integers; the elements of any other array go as floats.
 * Both move in the slave's memory byte order (low byte first), as
 * getAndSetArrayN moves them. */
TAVI_API int __cdecl getAndSetArrayDN(const char *readName, int readCount, double *readValues,
                                      const char *writeName, int writeCount, const double *writeValues,
                                      int slave, void *handle);
/* Reads exactly two variables (else 301) into values[0..1]; value (may be
 * null) receives the slave's status word. */
TAVI_API int __cdecl GetScopeData(const char *names, double *values, short *value, int slave, void *handle);

/* Switches a named state of the slave on (on non-zero) or off; 601 when the
 * slave has no such state. */
TAVI_API int __cdecl setStateN(int slave, const char *state, int on, void *handle);
/* The state's value as the controller last saw it, in *value; 601 when
 * unknown. */
TAVI_API int __cdecl getStateN(int slave, const char *state, int *value, void *handle);

/* Runs a function of the slave: its task number, or -1 with the error's
 * text in text (300 bytes; may be null), e.g. for a function the slave does
 * not have. */
TAVI_API int __cdecl RunFuncVexaN(const char *function, char *text, int slave, void *handle);
/* Writes count values into an array, then runs a function, as
 * RunFuncVexaN. */
TAVI_API int __cdecl SetArrayRunFuncN(const char *array, int *values, int count, const char *function, char *text,
                                      int slave, void *handle);
/* Stops the slave's tasks first...end-1 (kind selects how); 262 when the
 * range is not 0 <= first < end <= the slave's task count, 261 in boot
 * mode. */
TAVI_API int __cdecl killTask(int first, int end, int kind, int slave, void *handle);

/* History logger: every request frame, answer, link error and state change
 * of the controller as a 36-byte record. */

/* Starts the logger with these settings (kept in memory): the file name
 * (null keeps the current one; a name holding a backslash is used as it
 * stands, else it lies in the folder of "HXP_PATH" or the database's
 * toolswin\zodavu\), the maximum number of records in the file (limited to
 * 1000..50000000), the records per append in continuous mode (10..500000)
 * and continuous mode (update on disk, not 0). Returns 1 when the logger
 * runs already, 0 when it was started, -1 without controller or when its
 * ring could not be allocated, -2 when the name does not fit (399
 * characters). */
TAVI_API int __cdecl HisStart(const char *fileName, int maximum, int linesPerUpdate, int updateOnDisk,
                              void *handle);
/* Saves the history and stops the logger. With a GUI thread the result is
 * 1; else 0 when no logger ran, the save's result otherwise (0 saved, -2
 * file not created, -3 write failed). -1 without controller. */
TAVI_API int __cdecl HisStop(void *handle);
/* Saves the history: in memory mode the file is made anew with the
 * records held (and the memory emptied); in continuous mode what is pending
 * is appended and the file flushed. A running history viewer is told.
 * With a GUI thread the result is 1; else 0, -2, -3 as for HisStop, -4 when
 * no logger runs. -1 without controller. */
TAVI_API int __cdecl HisSave(void *handle);
/* Starts the history viewer "chronvue.exe" from the folder of "HXP_PATH"
 * (else the database's toolswin\zodavu\); a viewer that runs already is
 * only told. With a GUI thread the result is 1; else not 0 when a viewer
 * was started, 0 otherwise (a viewer that cannot be started is reported in
 * a box). -1 without controller. */
TAVI_API int __cdecl HisView(void *handle);

/* Opens record session 0's window ("Data collection ver 2.119"), shown when
 * show is not 0; an open one is brought forward. With a GUI thread the
 * result is 1; else the result of opening it (-1 when it cannot be made). */
TAVI_API int __cdecl OpenRecord(int show, void *handle);
/* Opens record session 0's window hidden and sets its "Clip data to 16 bit"
 * boxes: bit k for variable row k (only where slave 0 defines RECCLIP16). */
TAVI_API void __cdecl setRecClip16(int mask, void *handle);
/* Opens record session 0's window hidden and checks (on not 0) or clears
 * its hardware "trigger" box (only where a slave defines rec_trig_mode). */
TAVI_API void __cdecl setTrigger(int on, void *handle);
/* Records variables through record session 0 (opened hidden) and the
 * sessions next to it: one session per slave, all started as one group at
 * rate (the slave's sampling frequency divided by rate) for samples samples
 * each. A name is "slave^name" or a name of slave 0. errorText (at least
 * 300 bytes, may be null) receives "Start record ok" or why the start was
 * refused. Results 0 started, 1 refused.
 * StartRecordData: count (1..144) names; variable i is stored into
 * buffer[i * samples ...] as doubles. The buffer must stay valid until
 * GetRecdordStatus no longer returns 2 (the values are written when the
 * record ends). StartRecordDataN: the names in one text, separated by
 * blanks or commas. StartRecordFileN: the values go to the text table
 * fileName ("Time(sec)" and one 20-character column per name; appended to
 * when append is not 0), and a record package beside it with the extension
 * ".gpp"; the data files and "ghxp.rec" go to the current folder. */
TAVI_API int __cdecl StartRecordData(const char **names, int count, int rate, int samples, double *buffer,
                                     char *errorText, void *handle);
TAVI_API int __cdecl StartRecordDataN(const char *names, int rate, int samples, double *buffer, char *errorText,
                                      void *handle);
TAVI_API int __cdecl StartRecordFileN(const char *names, int rate, int samples, char *fileName, char *errorText,
                                      int append, void *handle);
/* Asks record session 0 to stop (a group stops with it): 0, -1 without
 * controller or session. */
TAVI_API int __cdecl StopRecord(void *handle);
/* 2 while session 0 records, 3 when the last record's results were not
 * handed over, 0 after they were; samples (may be null) receives the
 * samples recorded so far, then the samples handed over. -1 without
 * controller or session. */
TAVI_API int __cdecl GetRecdordStatus(int *samples, void *handle);

/* Outside programs. RunHxp starts the operator application "zodavu.exe"
 * from the folder of "HXP_PATH" (else the database's toolswin\zodavu\) in a
 * program slot, after making the Local Net server listen; when it runs
 * already it gets thread message 3025 with the library thread's id. RunAppl
 * does the same for a program the host names (a plain file name in that
 * folder) and returns its slot (0..9), or -1 when all ten slots are busy or
 * the name is refused. KillHxp and KillAppl send the slot's program the
 * thread message 3024 and wait for it to end: 0, or -1 when it did not end
 * in time (the slot is freed; the program is never ended by force); a slot
 * outside 0..9 gives its own number. A non-zero closeLocalNet also closes
 * the Local Net server, whose result is then returned. With a GUI thread
 * KillHxp and KillAppl return 1; without controller 3 and 8. */
TAVI_API void __cdecl RunHxp(void *handle);
TAVI_API int __cdecl KillHxp(void *handle, int closeLocalNet);
TAVI_API int __cdecl RunAppl(const char *name, void *handle);
TAVI_API int __cdecl KillAppl(int slot, void *handle, int closeLocalNet);

/* ---- Firmware ------------------------------------------------------------ */

/* Switches a slave (0 to 31) to its boot loader, reads its system variable
 * com_ver (which waits, within the bounds of a synchronous request, until
 * the slave answers again) and switches it back to normal mode; the switches
 * themselves are not waited for. The switch back is asked for in any case.
 * With a GUI thread the result is 1; else 0, or the first failure: -100
 * when the slave has no boot address (sw_reset, bootst, or the default of
 * core types 5 to 11), the read's result (4 when the slave does not answer,
 * 201 without com_ver), 201 without comreboot, or a refusal of the link
 * (153 with the medium closed); 31 for a slave number outside 0 to 31. -1
 * without controller. */
TAVI_API int __cdecl resetController(int slave, void *handle);

/* Brings every slave up to date with its configuration folder: the slaves
 * from 31 down to 0 are version-checked, and every program that differs
 * (main program, program-language image, FPGA core and application images)
 * is loaded in boot mode; a slave whose loads all succeed goes back to
 * normal mode. With a non-zero compileTest the outside compiler first tests
 * whether the slave's program needs compiling. The run asks no question
 * (a question a load would ask counts as declined) and reports into the
 * "Auto load programs" window, which stays open when errors were met. The
 * run's error count (a slave that does not answer, a failed load, a slave
 * that did not reach boot mode), -2 when the window could not be opened, -1
 * without controller. The call returns when the run has ended. */
TAVI_API int __cdecl loadRvxSw(int compileTest, void *handle);

/* Version check of slaves 0 to 31 in the calling thread: for every named
 * slave the attribute blocks of its programs in flash are read (three tries
 * for a slave that does not answer) and compared with the attribute lines of
 * the files of the configuration folder. Mode 0 counts the slaves with
 * errors (getFwErr); mode 1 opens the firmware window afterwards unless
 * disAllErrMsgBox switched it off; the window also opens when a slave does
 * not answer or (mode 0) differs, as far as the switches allow. A small
 * progress window shows the slave being checked. The windows belong to the
 * thread that runs the library's windows (the GUI thread after setMFCmode),
 * so a calling thread without a message loop is fine. 1 when the check ran
 * (0 when the firmware window should open but could not), -1 without
 * controller. */
TAVI_API int __cdecl compareFw(int mode, void *handle);
/* -100 when no slave of the database is present, else the number of slaves
 * the last check in mode 0 found in error (-1 before any check and any
 * opened link; 0 from the first opened link). -1 without controller. */
TAVI_API int __cdecl getFwErr(void *handle);
/* The slave's (0 to 31) version error mask of its last check: bit 2i when
 * file i of the check is missing or unreadable, bit 2i+1 when it differs
 * from the slave's flash, 0x80000000 when the slave's flash could not be
 * read; 0x55555 before any check. Files: 0 boot program, 1 FPGA boot
 * program, 2 main program, 3 variable file, 4 to 7 the program language's
 * program, user variable, label and message files, 8 FPGA core, 9 FPGA
 * application. -1 without controller or for another slave number. */
TAVI_API int __cdecl gerVerErrCodeSl(int slave, void *handle);
/* Writes the protected firmware name (16 characters at most; null: the
 * slave's name from the database) into the flash page at the slave's
 * APPLNAMEADDR, through the "Protected firmware name set" window, without
 * asking. The slave is switched to boot mode for the write when it is not
 * there, and back to normal mode afterwards. A controller whose boot
 * program is not of the slave's core type is refused before anything is
 * changed. Slave numbers outside 0 to 31 mean slave 0. 0 written and
 * verified (the window closes), -1 the window could not be opened, -2 not
 * written (no page variable starts at APPLNAMEADDR, the slave lacks it, a
 * check or the write failed; the window stays open with the reason); -1
 * without controller. Loads that check the firmware name then only go to a
 * slave of that name. */
TAVI_API int __cdecl loadFirmName(const char *name, int slave, void *handle);

/* ---- Analysis ------------------------------------------------------------ */

/* Discrete Fourier transform of count samples (count >= 1):
 * X[k] = (2/count) sum over t of samples[t] e^(-2 pi i k t / count), k = 0 ..
 * count-1 in natural order, written as magnitudes[k] = |X[k]| and phases[k]
 * = atan2(Im X[k], Re X[k]) in radians (either array may be null; each
 * holds count values). The host's samples are not changed. The run takes
 * place in a small progress window "FFT ver 1.0" on the thread that runs
 * the library's windows, shown (and brought to the front) when show is not
 * 0; its "Stop" button ends it. Any count works; a count with a large prime
 * factor is transformed in time near that of a power of two.
 * Returns 0 done, 1 stopped with "Stop" (the arrays are then not written),
 * -1 out of memory during the run, -2 when another FFT window is open, -11
 * for a count below 1 or null samples, -12 or -13 when the copy of the
 * samples or the room for the result cannot be allocated, -20 when the
 * window cannot be made. */
TAVI_API int __cdecl fftrun(const double *samples, int count, double *magnitudes, double *phases, int show);

/* ---- Frequency analyzer ---------------------------------------------------- */

/* The controller's frequency analyzer window: mode 1 makes it (when there is
 * none) and shows it, 0 hides it, 2 makes it hidden. Runs as a request of the
 * thread that runs the library's windows; the analyzer's sweep runs on that
 * thread's 10 ms timer, so without a GUI thread (setMFCmode) the calling
 * thread must pump its messages. Returns the mode, or -1 without controller. */
TAVI_API int __cdecl FreqAnalOpen(int mode, void *handle);
/* The analyzer's state: 1 while a start is pending, else 0 idle, 1 or 2
 * running; the current frequency (Hz), the percent of the sweep done, the
 * error code of the last action (0 none) and its status text (the buffer
 * holds 252 bytes); every output may be null. -1 without analyzer window. */
TAVI_API int __cdecl FreqAnalStatusGet(double *frequency, double *percent, int *errorCode, char *status,
                                       void *handle);
/* A logarithmic sweep from fmin to fmax Hz in steps of `step` decades: the
 * slave `slave` adds a sine of `amplitude` to the variable `signal` and
 * correlates the variables `input` and `output` with it over at least
 * minCycles periods and dataTime seconds after idleTime seconds of settling.
 * At the end the plot is written as text to outputPath (at most 299
 * characters; with `comment` as its header when that is not empty) and as a
 * frequency response file to outputPath + ".fgr". The analyzer window is
 * made hidden first. Returns 0 started, -1 busy (also while an earlier start
 * is still pending), an output path too long, or no analyzer window; poll
 * FreqAnalStatusGet until it returns 0. */
TAVI_API int __cdecl FreqAnalStart(double fmin, double fmax, double step, double amplitude, const char *signal,
                                   const char *input, const char *output, int slave, int minCycles,
                                   double idleTime, double dataTime, const char *outputPath,
                                   const char *comment, void *handle);
/* As FreqAnalStart over the frequencies of a point list file ("/" comment
 * lines, one frequency or "f1 f2 step" per line); -1 also when the file
 * gives no point (the status text then tells why). */
TAVI_API int __cdecl FreqAnalStartP(const char *pointsFile, double amplitude, const char *signal,
                                    const char *input, const char *output, int slave, int minCycles,
                                    double idleTime, double dataTime, const char *outputPath,
                                    const char *comment, void *handle);
/* Stops a running sweep: the slave's sine amplitude is set to 0 and nothing
 * is saved. 0, or -1 without analyzer window. */
TAVI_API int __cdecl FreqAnalStop(void *handle);

#ifdef __cplusplus
}
#endif

#endif /* TAVI_H */
