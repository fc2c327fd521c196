/* A complete host of libquorix_scaler: programs the scaler for a 1.5:1
 * reduction of a 1920x1080 10-bit RGB frame to 1280x720, processes one frame
 * with a probe on the 8-bit datapath, and prints the sizes it got back.
 * The exit status is 0 on success, otherwise the failing call's result code.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "quorix_scaler.h"

enum { IN_W = 1920, IN_H = 1080, OUT_W = 1280, OUT_H = 720, LAYERS = 3, DEPTH = 10 };
enum { PHASES = 32, TAPS = 7, SET_WORDS = 2 * PHASES };
enum { HCOEFF_BASE = 0x2000, VCOEFF_BASE = 0x4000 }; /* byte addresses of the tables */

/* Coefficient set 0: per phase a 7-tap Hann-windowed sinc with its cut-off at
 * 1/1.5 of the input band, signed 8-bit taps that sum to 64 (unity gain), as
 * in examples/coeffs_1080p_to_720p.txt. */
static const int8_t taps[PHASES][TAPS] = {
    {0, -1, 0, 33, 33, 0, -1},  {0, -1, 1, 34, 32, -1, -1}, {0, -2, 1, 36, 31, -1, -1},
    {0, -2, 2, 36, 30, -1, -1}, {0, -2, 3, 37, 29, -2, -1}, {0, -2, 3, 38, 28, -2, -1},
    {0, -2, 4, 39, 26, -2, -1}, {0, -2, 5, 39, 25, -3, 0},  {0, -3, 6, 40, 24, -3, 0},
    {0, -3, 7, 40, 23, -3, 0},  {0, -3, 8, 40, 22, -3, 0},  {0, -3, 9, 41, 20, -3, 0},
    {0, -3, 10, 41, 19, -3, 0}, {0, -3, 11, 41, 18, -3, 0}, {0, -3, 12, 41, 17, -3, 0},
    {0, -3, 13, 42, 15, -3, 0}, {0, -3, 14, 42, 14, -3, 0}, {0, -3, 15, 42, 13, -3, 0},
    {0, -3, 17, 41, 12, -3, 0}, {0, -3, 18, 41, 11, -3, 0}, {0, -3, 19, 41, 10, -3, 0},
    {0, -3, 20, 41, 9, -3, 0},  {0, -3, 22, 40, 8, -3, 0},  {0, -3, 23, 40, 7, -3, 0},
    {0, -3, 24, 40, 6, -3, 0},  {0, -3, 25, 39, 5, -2, 0},  {-1, -2, 26, 39, 4, -2, 0},
    {-1, -2, 28, 38, 3, -2, 0}, {-1, -2, 29, 37, 3, -2, 0}, {-1, -1, 30, 36, 2, -2, 0},
    {-1, -1, 31, 36, 1, -2, 0}, {-1, -1, 32, 34, 1, -1, 0},
};

/* Word 2p of a set holds taps 0..3 of phase p (tap 0 in bits 7..0), word 2p+1
 * taps 4..6. Horizontal taps run right to left around the output position,
 * vertical taps top to bottom, so the vertical set is the horizontal one
 * mirrored. */
static void pack_set(uint32_t words[SET_WORDS], int mirrored) {
    for (int p = 0; p < PHASES; ++p) {
        uint32_t w[2] = {0, 0};
        for (int t = 0; t < TAPS; ++t) {
            const uint8_t tap = (uint8_t)taps[p][mirrored ? TAPS - 1 - t : t];
            w[t / 4] |= (uint32_t)tap << (8 * (t % 4));
        }
        words[2 * p] = w[0];
        words[2 * p + 1] = w[1];
    }
}

static quorix_error_t program_scaler(void) {
    uint32_t hset[SET_WORDS], vset[SET_WORDS];
    pack_set(hset, 0);
    pack_set(vset, 1);
    quorix_error_t rc = quorix_write_config(hset, HCOEFF_BASE, SET_WORDS);
    if (rc == 0) rc = quorix_write_config(vset, VCOEFF_BASE, SET_WORDS);

    /* Values are hexadecimal text: sizes, and increments of 1.5 with 20
     * fraction bits. Every one of them is 0 after reset. */
    static const char* const registers[][2] = {
        {"i_rescaler.config.res_width", "780"},
        {"i_rescaler.config.res_height", "438"},
        {"i_rescaler.config.res_owidth", "500"},
        {"i_rescaler.config.res_oheight", "2D0"},
        {"i_rescaler.config.res_hfilt_tinc", "180000"},
        {"i_rescaler.config.res_vfilt_tinc", "180000"},
        {"i_rescaler.config.res_hfilt_coefset", "0"},
        {"i_rescaler.config.res_vfilt_coefset", "0"},
    };
    for (size_t i = 0; rc == 0 && i < sizeof registers / sizeof registers[0]; ++i) {
        rc = quorix_write_config_string(registers[i][0], registers[i][1]);
    }
    return rc;
}

int main(void) {
    const size_t in_count = (size_t)IN_W * IN_H * LAYERS,
                 out_count = (size_t)OUT_W * OUT_H * LAYERS;
    int32_t* in_samples = malloc(in_count * sizeof *in_samples);
    int32_t* out_samples = malloc(out_count * sizeof *out_samples);
    int32_t* probe_samples = malloc(out_count * sizeof *probe_samples);
    if (!in_samples || !out_samples || !probe_samples) return 1;
    /* Pixel-interleaved: sample (x, y, l) is element (y * width + x) * layers + l. */
    for (size_t i = 0; i < in_count; ++i)
        in_samples[i] = (int32_t)((i / LAYERS) % IN_W) % (1 << DEPTH);

    quorix_error_t rc = program_scaler();
    quorix_frame_t in = {IN_W, IN_H, LAYERS, DEPTH, in_count * sizeof *in_samples, in_samples};
    quorix_frame_t out = {0, 0, 0, 0, out_count * sizeof *out_samples, out_samples};
    quorix_probe_t probe = {"scaler8",
                            {0, 0, 0, 0, out_count * sizeof *probe_samples, probe_samples}};
    if (rc == 0) rc = quorix_process_frames(&in, &out, &probe, 1, 0);
    if (rc == 0) {
        printf("output %ux%ux%u, %u bits\n", out.width, out.height, out.layers, out.depth);
        printf("scaler8 probe %ux%ux%u, %u bits\n", probe.probe_frame.width,
               probe.probe_frame.height, probe.probe_frame.layers, probe.probe_frame.depth);
    } else {
        fprintf(stderr, "host_example: result %d (the model's message is above)\n", (int)rc);
    }
    quorix_reset();
    free(in_samples);
    free(out_samples);
    free(probe_samples);
    return rc;
}
