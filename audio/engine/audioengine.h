/* audioengine.h: the C interface of Zenthra's audio engine (file streams, transport, positions, error codes). */
/*
 * The engine plays audio files through the system's default output. Files are decoded as they play, each
 * playing stream on a thread of its own, and the streams that play at the same time are summed into one
 * output.  A stream holds its file open, and its buffers, only while it plays: any number of streams may
 * be created.  No call waits for a file to be read: a file on a slow or stalled medium holds up only its
 * own stream (except BASS_StreamCreateFile, which reads the file's first bytes).
 *
 * Conventions shared by every function below:
 *  - A function that fails returns the failure value named in its description and records an error code
 *    (BASS_ERROR_*) for the calling thread; BASS_ErrorGetCode() reads it.  A function that succeeds
 *    records BASS_OK, so the code always describes the thread's last call.
 *  - A stream handle is never 0 and never given out twice, not even after ZenthraEngine_Free().
 *  - A stream's "bytes" are its audio as 16-bit samples at the stream's own sample rate and channel count:
 *    one sample frame is 2 * channels bytes.  Positions are always whole frames.
 *  - All functions may be called from any thread; they are serialised inside the engine.
 */
#ifndef ZENTHRA_AUDIOENGINE_H
#define ZENTHRA_AUDIOENGINE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifdef _WIN32
/* Declared exactly as Windows' own headers declare them (of the same sizes as below), so that a file may
   include both. */
typedef unsigned long DWORD;
typedef int BOOL;
#else
typedef uint32_t DWORD; /* 32-bit unsigned: handles, flags, versions */
typedef int32_t BOOL;   /* 32-bit: 0 is failure, anything else success */
#endif
typedef uint64_t QWORD; /* 64-bit unsigned: byte positions */

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

/* Error codes, numbered as users of this kind of library already know them. */
#define BASS_OK 0               /* no error */
#define BASS_ERROR_MEM 1        /* out of memory, or the engine's stream table is full */
#define BASS_ERROR_FILEOPEN 2   /* the file cannot be opened */
#define BASS_ERROR_DRIVER 3     /* no free or valid output driver */
#define BASS_ERROR_HANDLE 5     /* the handle is not a stream of this engine */
#define BASS_ERROR_FORMAT 6     /* the audio's sample format (rate, channel count) is not supported */
#define BASS_ERROR_POSITION 7   /* the position is at or beyond the end of the stream */
#define BASS_ERROR_INIT 8       /* BASS_Init has not succeeded */
#define BASS_ERROR_START 9      /* the output is not running */
#define BASS_ERROR_ALREADY 14   /* already initialised */
#define BASS_ERROR_ILLPARAM 20  /* an argument is out of range (negative or not-a-number seconds, volume > 100) */
#define BASS_ERROR_DEVICE 23    /* illegal device number */
#define BASS_ERROR_NOPLAY 24    /* the stream is not playing */
#define BASS_ERROR_NOTAVAIL 37  /* the requested operation or data is not available */
#define BASS_ERROR_FILEFORM 41  /* the file is not audio in a format the engine decodes */
#define BASS_ERROR_UNKNOWN (-1) /* anything else (a decoder failed in the middle of a file) */

/* The version the engine reports: major 2, minor 3 in the high 16 bits. */
#define ZENTHRA_ENGINE_VERSION 0x02030000u

/**
 * Returns the engine's version: major.minor in the high 16 bits (0x0203), a revision below.
 * Never fails and leaves the calling thread's error code as it was.
 */
DWORD BASS_GetVersion(void);

/**
 * Opens the output device and starts the engine's mixer.
 *  device: -1 for the system's default output (1 names the same device); every other number is refused.
 *  freq:   the output sample rate in Hz, 8000 to 192000, where the sound server or the device does not
 *          tell its own: the output plays at the server's default sink's rate or the device's own, in
 *          floating point where that is floating point or deeper than 16 bits, so that each stream is
 *          converted once at most.  The output is always stereo with a period of about 10 ms, so that
 *          playback starts promptly.
 *  flags, win, clsid: accepted and ignored (the output needs no window).
 * Returns TRUE on success.  On failure returns FALSE and sets:
 *  BASS_ERROR_ALREADY  when the engine is already initialised;
 *  BASS_ERROR_DEVICE   for a device number other than -1 or 1;
 *  BASS_ERROR_ILLPARAM for a frequency out of range;
 *  BASS_ERROR_DRIVER   when no audio driver or output device can be opened;
 *  BASS_ERROR_MEM      when memory runs out.
 * After a failure every call that needs output answers BASS_ERROR_INIT.
 */
BOOL BASS_Init(int device, DWORD freq, DWORD flags, void *win, const void *clsid);

/**
 * Returns the error code of the calling thread's last engine call: BASS_OK (0) after a success.
 * Never fails and does not change the code.
 */
int BASS_ErrorGetCode(void);

/**
 * Opens a stream that plays a whole audio file.  The format is found from the file's content, not its
 * name: WAV, AIFF, FLAC, Ogg Vorbis, Opus and MP3 (with the encoder's delay and padding trimmed), and
 * whatever else the decoding libraries read.  The file is read as it plays, never held whole in memory.
 * A new stream is stopped at position 0 and holds no descriptor.  Only the file's first bytes are read
 * here; an MP3's exact length and frame index, which need the whole file, are read on a thread of the
 * engine's (until then its length is unknown: see BASS_ChannelSetPosition).
 *  mem:    must be FALSE: file is a zero-terminated file name of 8-bit characters.
 *  offset, length: must be 0 (the whole file).
 *  flags:  accepted and ignored.
 * Returns the new stream's handle.  On failure returns 0 and sets:
 *  BASS_ERROR_INIT     when the engine is not initialised;
 *  BASS_ERROR_NOTAVAIL when mem is TRUE, or offset or length is not 0;
 *  BASS_ERROR_FILEOPEN when the file is missing, is not a regular file or cannot be read;
 *  BASS_ERROR_FILEFORM when the file is not audio in a format the engine decodes;
 *  BASS_ERROR_FORMAT   when the audio's rate or channel count cannot be played;
 *  BASS_ERROR_MEM      when the engine's stream table (over a million streams) is full or memory runs out.
 */
DWORD BASS_StreamCreateFile(BOOL mem, const void *file, DWORD offset, DWORD length, DWORD flags);

/**
 * Starts (or goes on with) a stream's playback.  With restart FALSE a stopped stream goes on from its
 * current position and a stream that played to its end starts again from the beginning; with restart
 * TRUE it always starts from the beginning.  Playing a stream that is playing, without restart, does
 * nothing and succeeds.  Other streams are not touched: several streams play at once.
 * Returns at once: the stream's thread opens the file and it is heard as soon as its first frames are
 * decoded.  A file that is gone or cannot be read any more (deleted, its medium pulled out) is refused; one
 * changed into something else stays silent.
 * Returns TRUE on success.  On failure returns FALSE and sets:
 *  BASS_ERROR_INIT     when the engine is not initialised;
 *  BASS_ERROR_HANDLE   when handle is not a stream of this engine;
 *  BASS_ERROR_FILEOPEN when the stream is not open and its file is missing or cannot be read;
 *  BASS_ERROR_MEM      when 1,024 streams are open already, or no thread can be started for the stream.
 */
BOOL BASS_ChannelPlay(DWORD handle, BOOL restart);

/**
 * Stops a stream and keeps its position, so that BASS_ChannelPlay(handle, FALSE) goes on from there.
 * Returns at once; the stream's thread then closes its file and gives back its buffers.
 * Returns TRUE on success (also when the stream was already stopped).  On failure returns FALSE and sets:
 *  BASS_ERROR_INIT   when the engine is not initialised;
 *  BASS_ERROR_HANDLE when handle is not a stream of this engine.
 */
BOOL BASS_ChannelStop(DWORD handle);

/**
 * Sets the output volume that scales the mixed output: 0 silent, 100 full, linear in amplitude in
 * between (50 halves every sample).  The volume is 100 after BASS_Init.
 * Returns TRUE on success.  On failure returns FALSE, changes nothing and sets:
 *  BASS_ERROR_INIT     when the engine is not initialised;
 *  BASS_ERROR_ILLPARAM when volume is above 100.
 */
BOOL BASS_SetVolume(DWORD volume);

/**
 * Returns the position being heard, in bytes (not the position the decoder has read ahead to); a stream
 * that played to its end reports its length.  After a BASS_ChannelSetPosition that has not landed yet,
 * the position asked for, which is what is heard next.  Never waits for the file.  On failure returns (QWORD)-1 and sets:
 *  BASS_ERROR_INIT   when the engine is not initialised;
 *  BASS_ERROR_HANDLE when handle is not a stream of this engine.
 */
QWORD BASS_ChannelGetPosition(DWORD handle);

/**
 * Converts a byte position of the stream into seconds at the stream's own rate (whole frames: a byte
 * count that is not a multiple of the frame size is rounded down).  Positions beyond the end convert too.
 * On failure returns a negative number and sets:
 *  BASS_ERROR_INIT   when the engine is not initialised;
 *  BASS_ERROR_HANDLE when handle is not a stream of this engine.
 */
double BASS_ChannelBytes2Seconds(DWORD handle, QWORD pos);

/**
 * Converts seconds into a byte position of the stream: the whole frame at or before that time.
 * Seconds beyond the end convert too (BASS_ChannelSetPosition refuses them).
 * On failure returns (QWORD)-1 and sets:
 *  BASS_ERROR_INIT     when the engine is not initialised;
 *  BASS_ERROR_HANDLE   when handle is not a stream of this engine;
 *  BASS_ERROR_ILLPARAM when secs is negative, not a number, infinite, or so large that the byte position
 *                      would not fit in 63 bits.
 */
QWORD BASS_ChannelSeconds2Bytes(DWORD handle, float secs);

/**
 * Moves a stream to a byte position (rounded down to a whole frame).  The samples heard from there are
 * exactly those that decoding from the start gives at that position.  A playing stream goes on playing
 * from the new position; a stopped one stays stopped there.
 * Returns at once: the stream's thread lands the move as soon as the file's data comes (a playing stream
 * plays on from where it was until then).  While an MP3's length is still being read, any position is
 * taken, and one that turns out to be at or beyond the end is then dropped (the stream stays where it
 * was); so is a move the file refuses.
 * Returns TRUE on success.  On failure returns FALSE, changes nothing and sets:
 *  BASS_ERROR_INIT     when the engine is not initialised;
 *  BASS_ERROR_HANDLE   when handle is not a stream of this engine;
 *  BASS_ERROR_POSITION when pos is at or beyond the end of the stream ((QWORD)-1 included).
 */
BOOL BASS_ChannelSetPosition(DWORD handle, QWORD pos);

/* ---------------------------------------------------------------------------------------------------
 * Extras of this engine, for tests and benchmarks only.  The program itself never calls them.
 * ------------------------------------------------------------------------------------------------- */

/**
 * For tests: shuts the engine down (closes the output, ends the streams' threads, closes every stream) so
 * that the next test in the same process can call BASS_Init again.  Handles given out before stay invalid.
 * Waits at most 0.4 s for a thread whose read does not return; that thread keeps what it uses until the
 * read returns or the process ends.  The same happens when the process ends without calling it.
 * Returns TRUE; FALSE with BASS_ERROR_INIT when the engine was not initialised.
 */
BOOL ZenthraEngine_Free(void);

/**
 * For tests of the program's version check: makes BASS_GetVersion report `version` from now on
 * (ZENTHRA_ENGINE_VERSION restores the real one).  Never fails.
 */
void ZenthraEngine_SetReportedVersion(DWORD version);

/**
 * For tests of the program's volume control: the volume last set with BASS_SetVolume (100 after BASS_Init).
 * Returns (DWORD)-1 with BASS_ERROR_INIT when not initialised.
 */
DWORD ZenthraEngine_GetVolume(void);

/**
 * For tests and benchmarks: the number of times, since BASS_Init, that a playing stream had fewer decoded
 * frames ready than the output asked for (the listener hears a gap).  Returns 0 when not initialised.
 */
QWORD ZenthraEngine_GetUnderruns(void);

/**
 * For tests and benchmarks: starts the engine like BASS_Init but without any output device.  The mixed
 * output is then pulled with ZenthraEngine_Render.  Fails like BASS_Init (ALREADY, ILLPARAM, MEM).
 */
BOOL ZenthraEngine_InitNoDevice(DWORD freq);

/**
 * For tests and benchmarks, after ZenthraEngine_InitNoDevice: mixes the next `frames` stereo frames of
 * output into `out` (2 * frames interleaved 16-bit samples), exactly as the device callback would.
 * Returns TRUE; FALSE with BASS_ERROR_INIT when not initialised, BASS_ERROR_NOTAVAIL when a device is
 * open, BASS_ERROR_ILLPARAM when out is null.
 */
BOOL ZenthraEngine_Render(int16_t *out, DWORD frames);

/**
 * For tests: the rate the engine's output plays at, and whether it takes floating-point samples (FALSE:
 * 16-bit).  With a device that is the server's or the device's own where they tell it, and the rate given
 * to BASS_Init otherwise; without one (ZenthraEngine_InitNoDevice), the rate given and 16 bits.  Either
 * pointer may be null.  Returns TRUE; FALSE with BASS_ERROR_INIT when not initialised.
 */
BOOL ZenthraEngine_GetOutputFormat(DWORD *freq, BOOL *floating);

/**
 * For tests and benchmarks: waits until every playing stream is open, has landed its moves and is read
 * as far ahead as its thread reads (or to the stream's end), so that the next ZenthraEngine_Render of up
 * to a tenth of a second cannot run short.  Gives up after ten seconds (a stream whose read does not
 * return).  Returns TRUE; FALSE with BASS_ERROR_INIT when not initialised.
 */
BOOL ZenthraEngine_WaitBuffered(void);

/**
 * For benchmarks: the seconds from the last BASS_ChannelPlay of the stream returning to its first
 * samples being handed to the output device, or a negative number while none have been handed yet.
 * Returns -1 with BASS_ERROR_HANDLE (or BASS_ERROR_INIT) for a bad handle.
 */
double ZenthraEngine_GetStartLatency(DWORD handle);

#ifdef __cplusplus
}
#endif

#endif /* ZENTHRA_AUDIOENGINE_H */
