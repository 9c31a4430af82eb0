/* The CAN interface library "canlib32.dll" as tavi uses it: the calls, their
 * results and the message flags. tavi loads the library at run time through
 * the function types below; our stand-in (canlib32.cpp) exports the same
 * calls over a virtual CAN bus (see virtual_bus.h).
 *
 * Every call but canInitializeLibrary returns a status: 0 done, negative a
 * failure (canOpenChannel: the handle, negative on failure).
 */
#ifndef TAVI_CANLIB32_H
#define TAVI_CANLIB32_H

#ifdef __cplusplus
extern "C" {
#endif

#define CANLIB_CALL __stdcall

#define CANLIB_OK 0
#define CANLIB_ERR_PARAM (-1)
#define CANLIB_ERR_NOMSG (-2)     /* canRead, canReadSpecific: nothing waits */
#define CANLIB_ERR_NOBUS (-3)     /* no virtual bus to join */
#define CANLIB_ERR_REFUSED (-5)   /* the bus refused the channel */
#define CANLIB_ERR_TIMEOUT (-7)
#define CANLIB_ERR_HANDLE (-10)
#define CANLIB_ERR_BUSOFF (-11)   /* the channel is not on the bus */
#define CANLIB_ERR_READ (-12)     /* the adapter failed a read */
#define CANLIB_ERR_BUSON (-13)    /* the bus refused bus-on */

/* Flags of canOpenChannel the link passes. */
#define CANLIB_OPEN_FLAGS 0x60

/* Message flags. */
#define CANLIB_MSG_STD 0x2
#define CANLIB_MSG_EXT 0x4
#define CANLIB_MSG_ERROR_FRAME 0x20
#define CANLIB_MSG_HW_OVERRUN 0x200
#define CANLIB_MSG_SW_OVERRUN 0x400

/* canIoCtl function that clears the error counters. */
#define CANLIB_IOCTL_CLEAR_ERROR_COUNTERS 5

/* Bit-rate constants of canSetBusParams (bit/s). */
#define CANLIB_BITRATE_1M (-1)
#define CANLIB_BITRATE_500K (-2)
#define CANLIB_BITRATE_250K (-3)
#define CANLIB_BITRATE_125K (-4)
#define CANLIB_BITRATE_100K (-5)
#define CANLIB_BITRATE_62K (-6)
#define CANLIB_BITRATE_50K (-7)
#define CANLIB_BITRATE_83K (-8)

typedef void(CANLIB_CALL *canInitializeLibraryFn)(void);
typedef int(CANLIB_CALL *canOpenChannelFn)(int channel, int flags);
typedef int(CANLIB_CALL *canHandleFn)(int handle); /* canBusOn, canBusOff, canClose */
typedef int(CANLIB_CALL *canSetBusParamsFn)(int handle, long bitRate, unsigned tseg1, unsigned tseg2,
                                             unsigned sjw, unsigned samples, unsigned syncMode);
typedef int(CANLIB_CALL *canWriteFn)(int handle, long id, void *data, unsigned dlc, unsigned flags);
typedef int(CANLIB_CALL *canReadSyncFn)(int handle, unsigned long timeoutMs);
typedef int(CANLIB_CALL *canReadFn)(int handle, long *id, void *data, unsigned *dlc, unsigned *flags,
                                     unsigned long *time);
typedef int(CANLIB_CALL *canReadSpecificFn)(int handle, long id, void *data, unsigned *dlc, unsigned *flags,
                                             unsigned long *time);
typedef int(CANLIB_CALL *canIoCtlFn)(int handle, unsigned function, void *buffer, unsigned size);
typedef int(CANLIB_CALL *canReadErrorCountersFn)(int handle, unsigned *txErrors, unsigned *rxErrors,
                                                  unsigned *overruns);
typedef int(CANLIB_CALL *canGetErrorTextFn)(int status, char *text, unsigned size);

#ifdef __cplusplus
}
#endif

#endif
