// The peer resizer of the benchmarks: libswscale's single-threaded 12-bit Lanczos resize of
// planar RGB with accurate rounding.
#pragma once

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

// A context for width x height to out_width x out_height, or null when it cannot be set up.
inline SwsContext* peer_context(int width, int height, int out_width, int out_height) {
    SwsContext* context = sws_alloc_context();
    if (context == nullptr) return nullptr;
    av_opt_set_int(context, "srcw", width, 0);
    av_opt_set_int(context, "srch", height, 0);
    av_opt_set_int(context, "dstw", out_width, 0);
    av_opt_set_int(context, "dsth", out_height, 0);
    av_opt_set_int(context, "src_format", AV_PIX_FMT_GBRP12LE, 0);
    av_opt_set_int(context, "dst_format", AV_PIX_FMT_GBRP12LE, 0);
    av_opt_set_int(context, "sws_flags", SWS_LANCZOS | SWS_ACCURATE_RND, 0);
    av_opt_set_int(context, "threads", 1, 0);
    if (sws_init_context(context, nullptr, nullptr) < 0) {
        sws_freeContext(context);
        return nullptr;
    }
    return context;
}
