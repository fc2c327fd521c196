/* C interface of the quorix scaler model library (libquorix_scaler.so).
 *
 * Every function returns a quorix_error_t:
 *   0  success
 *   1  the input frame's sample buffer could not be allocated; nothing was processed
 *   2  a register byte address that is not a multiple of 4
 *   3  a register name that the register set does not accept
 *   4  any other failure (the model's message is on stderr)
 *
 * The model keeps its state (register set, module graph, memory model) between
 * calls until quorix_reset. The library takes one call at a time in a process:
 * a call made while another runs, on another thread or from inside a memory
 * callback (which runs on the calling thread), is refused with 4 and an error
 * line that says which; it changes nothing. Call it from one thread at a time.
 *
 * Sample buffers are pixel-interleaved 32-bit signed integers: sample (x, y, l)
 * is element (y * width + x) * layers + l.
 */
#ifndef QUORIX_SCALER_H
#define QUORIX_SCALER_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QUORIX_API __attribute__((visibility("default")))

typedef int32_t quorix_error_t;

/* Size of the module name field of a probe record, terminating NUL included. */
#define QUORIX_PROBE_NAME_SIZE 50

/* Frame sizes and the byte size of its sample buffer. */
typedef struct quorix_frame_desc_t {
    uint16_t width;  /* samples per line */
    uint16_t height; /* lines */
    uint16_t layers; /* samples per pixel (planes) */
    uint8_t depth;   /* significant bits per sample, 0 = unset */
    /* one byte of padding, neither read nor written */
    uint64_t size; /* size in bytes of the sample buffer */
} quorix_frame_desc_t;

/* A frame descriptor with its sample buffer (data may be null). */
typedef struct quorix_frame_t {
    uint16_t width;
    uint16_t height;
    uint16_t layers;
    uint8_t depth;
    uint64_t size;
    int32_t* data;
} quorix_frame_t;

/* Request for a copy of the first frame captured at a named module. */
typedef struct quorix_probe_t {
    char name[QUORIX_PROBE_NAME_SIZE]; /* NUL-terminated module name */
    quorix_frame_t probe_frame;
} quorix_probe_t;

#ifndef QUORIX_MEM_CALLBACK_T_DEFINED
#define QUORIX_MEM_CALLBACK_T_DEFINED
/* Serves one memory transaction: a read callback fills size bytes at data, a
 * write callback takes size bytes from data. data is valid during the call only. */
typedef void (*quorix_mem_callback_t)(void* data, uint32_t address, uint32_t size);
#endif

/* Installs the host's memory callbacks; a null callback lets the model's own
 * store serve that direction. Result 0. */
QUORIX_API quorix_error_t quorix_set_memory_callbacks(quorix_mem_callback_t read_callback,
                                                      quorix_mem_callback_t write_callback);

/* Reads count register words from byte address on. Result 0 or 2. */
QUORIX_API quorix_error_t quorix_read_config(uint32_t* values, uint32_t address, uint32_t count);

/* Writes count register words from byte address on. Result 0 or 2. */
QUORIX_API quorix_error_t quorix_write_config(const uint32_t* values, uint32_t address,
                                              uint32_t count);

/* Writes a register, table entry ("i_hcoeff[1F]") or whole table by name; the
 * value text is hexadecimal, items separated by ','. Result 0, 3 or 4. */
QUORIX_API quorix_error_t quorix_write_config_string(const char* name, const char* value);

/* Writes the register dump of every register whose name begins with name into
 * buffer: at most length - 1 characters and a NUL. A length of 0 leaves the
 * buffer untouched. Result 0. */
QUORIX_API quorix_error_t quorix_read_config_string(const char* name, char* buffer,
                                                    uint64_t length);

/* Reads the named register's field from the register image kept in memory at
 * base. Result 0 or 3. */
QUORIX_API quorix_error_t quorix_read_config_in_memory(const char* name, uint32_t* result,
                                                       uint32_t base);

/* Writes the named register's field into the register image kept in memory at
 * base, keeping the other bits of its word. Result 0 or 3. */
QUORIX_API quorix_error_t quorix_write_config_in_memory(const char* name, uint32_t value,
                                                        uint32_t base);

/* Writes length bytes to the memory model at address. Result 0. */
QUORIX_API quorix_error_t quorix_write_memory(const void* source, uint32_t address,
                                              uint32_t length);

/* Reads length bytes from the memory model at address. Result 0. */
QUORIX_API quorix_error_t quorix_read_memory(void* destination, uint32_t address, uint32_t length);

/* Runs a processing script; read-back lines go to the output script. File names
 * in the script are relative to the script's directory. Result 0 or 4. */
QUORIX_API quorix_error_t quorix_process_script(const char* script, const char* out_script,
                                                int32_t debug_dump, int32_t trace);

/* Processes one frame. out receives the output frame (as many whole samples as
 * out->size holds); each probe receives the first frame captured at its module.
 * Result 0, 1 or 4. */
QUORIX_API quorix_error_t quorix_process_frames(const quorix_frame_t* in, quorix_frame_t* out,
                                                quorix_probe_t* probes, uint64_t probe_count,
                                                int32_t trace);

/* quorix_process_frames with the records split from their sample buffers, no
 * probes and no trace. Result 0, 1 or 4. */
QUORIX_API quorix_error_t quorix_process_frames_desc(const quorix_frame_desc_t* in_desc,
                                                     const int32_t* in_data,
                                                     quorix_frame_desc_t* out_desc,
                                                     int32_t* out_data);

/* Stores the number of input frames and of output frames per call (both 1). Result 0. */
QUORIX_API quorix_error_t quorix_get_frames_number(uint64_t* inputs, uint64_t* outputs);

/* Destroys the model: registers, module state, memory and callbacks. The next
 * call starts from the reset state. Result 0. */
QUORIX_API quorix_error_t quorix_reset(void);

#ifdef __cplusplus
} /* extern "C" */
#endif

/* The record layouts are part of the interface (64-bit process). */
#ifdef __cplusplus
#define QUORIX_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define QUORIX_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

QUORIX_STATIC_ASSERT(sizeof(quorix_error_t) == 4, "quorix_error_t is 32 bits");
QUORIX_STATIC_ASSERT(sizeof(quorix_frame_desc_t) == 16, "quorix_frame_desc_t is 16 bytes");
QUORIX_STATIC_ASSERT(offsetof(quorix_frame_desc_t, width) == 0, "width at 0");
QUORIX_STATIC_ASSERT(offsetof(quorix_frame_desc_t, height) == 2, "height at 2");
QUORIX_STATIC_ASSERT(offsetof(quorix_frame_desc_t, layers) == 4, "layers at 4");
QUORIX_STATIC_ASSERT(offsetof(quorix_frame_desc_t, depth) == 6, "depth at 6");
QUORIX_STATIC_ASSERT(offsetof(quorix_frame_desc_t, size) == 8, "size at 8");
QUORIX_STATIC_ASSERT(sizeof(quorix_frame_t) == 24, "quorix_frame_t is 24 bytes");
QUORIX_STATIC_ASSERT(offsetof(quorix_frame_t, width) == 0, "width at 0");
QUORIX_STATIC_ASSERT(offsetof(quorix_frame_t, height) == 2, "height at 2");
QUORIX_STATIC_ASSERT(offsetof(quorix_frame_t, layers) == 4, "layers at 4");
QUORIX_STATIC_ASSERT(offsetof(quorix_frame_t, depth) == 6, "depth at 6");
QUORIX_STATIC_ASSERT(offsetof(quorix_frame_t, size) == 8, "size at 8");
QUORIX_STATIC_ASSERT(offsetof(quorix_frame_t, data) == 16, "data at 16");
QUORIX_STATIC_ASSERT(sizeof(quorix_probe_t) == 80, "quorix_probe_t is 80 bytes");
QUORIX_STATIC_ASSERT(offsetof(quorix_probe_t, name) == 0, "name at 0");
QUORIX_STATIC_ASSERT(offsetof(quorix_probe_t, probe_frame) == 56, "probe_frame at 56");

#undef QUORIX_STATIC_ASSERT

#endif /* QUORIX_SCALER_H */
