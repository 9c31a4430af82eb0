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

/* Library banner. When show is non-zero it is first shown in a message box. */
TAVI_API const char *__cdecl ver(int show);

#ifdef __cplusplus
}
#endif

#endif /* TAVI_H */
