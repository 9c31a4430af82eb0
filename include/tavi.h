/*
 * tavi: PC-side link to networked DSP controllers ("slaves").
 *
 * Every function is exported from tavi.dll with C linkage and the __cdecl
 * calling convention under the name and ordinal listed in tavi.def.
 * A controller handle is the opaque pointer returned by openRVX; a null
 * handle means the default controller (the one most recently made).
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
 * (only its first 99 characters are used; null is an empty name). slave is
 * named by its name from the controller's database when handle (null: the
 * default controller) is a live controller and slave lies in 0...31, else
 * as "slave %d". */
TAVI_API char *__cdecl GetErrorStr(int code, const char *name, int slave, char *text, void *handle);

#ifdef __cplusplus
}
#endif

#endif /* TAVI_H */
