#!/usr/bin/env python3
"""Writes the seed inputs of fuzz/corpus/ from the formats and the project's own data.

Findings are added to the corpus by hand (named after what they found) and are not
written here; running this again only rewrites the seeds.
"""
import os
import struct
import sys

ROOT = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(ROOT, "corpus")
TAG = b"#ISP1.width.height.depth.type.layers:\n"


def record(width, height, depth, layers, samples, type_bits=None):
    """One frame file record; samples are in the file's pixel-interleaved order."""
    b = 1
    while b * 8 < depth:
        b *= 2
    t = type_bits if type_bits is not None else 8 * b
    head = TAG + b"%d\n%d\n%d\n%d\n%d\n" % (width, height, depth, t, layers)
    n = t // 8
    body = b"".join((v & (1 << 8 * n) - 1).to_bytes(n, "little") if n else b"" for v in samples)
    return head + body


def put(target, name, data):
    os.makedirs(os.path.join(CORPUS, target), exist_ok=True)
    with open(os.path.join(CORPUS, target, name), "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())


def frame_file():
    put("frame_file", "small_8bit", record(2, 1, 8, 1, [1, 2]))
    put("frame_file", "two_layers_16bit", record(2, 2, 16, 2, list(range(1, 9))))
    put("frame_file", "depth24_type32", record(2, 1, 24, 1, [-1, 0x123456]))
    put("frame_file", "type24", record(2, 1, 20, 1, [0xABCDEF, 1], type_bits=24))
    put("frame_file", "type0", record(3, 2, 0, 1, [], type_bits=0))
    put("frame_file", "type264", record(2, 1, 8, 1, [7, 9], type_bits=264))
    put("frame_file", "two_records", record(2, 1, 8, 1, [1, 2]) + record(1, 1, 10, 1, [1023]))
    put("frame_file", "empty_frame", TAG + b"0\n4\n8\n8\n1\n")
    put("frame_file", "cut_in_samples", record(4, 4, 8, 1, list(range(16)))[:-3])
    put("frame_file", "cut_in_lines", TAG + b"4\n4\n8\n")
    put("frame_file", "negative_width", TAG + b"-2\n1\n8\n8\n1\n\x01\x02")
    put("frame_file", "not_a_number", TAG + b"x\n" + record(1, 1, 8, 1, [5]))


def script():
    example = os.path.join(ROOT, "..", "examples", "scale_1080p_to_720p.txt")
    with open(example) as f:
        text = f.read().replace("zoneplate.frm", "in.frm")
    text = text.replace("script coeffs_1080p_to_720p.txt", "script sub.txt")
    put("script", "example_unit", text)
    data = os.path.join(ROOT, "..", "tests", "script", "data")
    for name in sorted(os.listdir(data)):
        with open(os.path.join(data, name)) as f:
            put("script", "test_data_" + os.path.splitext(name)[0], f.read())
    put("script", "memory_images",
        "wmh 10 img.hex\nwmb 20 img.bin\nrmh 10 20 out_${num}.hex\nrmb 8 30 out.bin\n"
        "wmb 0 out.bin\nrmh 0 c x.hex\n")
    put("script", "units_and_captures",
        "script sub.txt\nindata in.frm 1\noutdata sw o_${indata}_${num}.frm\n"
        "outdata scaler10 c.frm\nmemdata m.bin\nprocess\nindata in.frm\nprocess\n"
        "indata o_in.frm_0.frm\nwr i_rescaler.config.fbuffer_en 1\nprocess\nra 0 40\n")
    put("script", "registers",
        "wa 4 7f\nwa 10 21c0 ffff\nwa 6 1\nwr i_hcoeff[1F] 1234\nwr i_vcoeff 1,2,3\n"
        "rr i_rescaler.config.res_\nrr nothing\nra fffffffc ffffffff\nwr i_rescaler.top.scaler_bits 8\n")
    put("script", "frame_from_memory",
        "wmb 0 in.frm\nrmb 0 3c part.frm\nindata part.frm\nprocess\n")


def memory_image():
    put("memory_image", "hex_words", struct.pack("<I", 0x100) + b"DEADBEEF\n00000001\n12345678\n")
    put("memory_image", "hex_mixed", struct.pack("<I", 0xFFFFFFF8) + b"0x1f ff\n-1 zz 12\n")
    put("memory_image", "binary_wraps", struct.pack("<I", 0xFFFFFFFC) + bytes(range(12)))
    put("memory_image", "empty", struct.pack("<I", 0))


def registers():
    names = [b"i_rescaler.config.res_width 780", b"i_rescaler.config.res_oheight 2D0",
             b"i_hcoeff[1F] 2100FF00", b"i_vcoeff 1,2,3,4", b"i_rescaler.top.scaler_bits C",
             b"i_rescaler.testing_config.user_wxact_limit 3", b"i_rescaler.config.video_out 7f"]
    writes = [(0x10, [(0x21C0, 0xFFFF)]), (0x4, [(0x7F, 0xFFFFFFFF)]), (0x2000, [(1, 0xFF), (2, 0xFF00)]),
              (0x6, [(1, 0xFFFFFFFF)]), (0x10000, [(5, 0xFFFFFFFF)])]
    blob = bytes([len(writes)])
    for address, words in writes:
        blob += struct.pack("<IB", address, len(words) - 1)
        for value, mask in words:
            blob += struct.pack("<II", value, mask)
    put("registers", "writes_and_dump", blob + b"i_rescaler.config.res_\n" + b"\n".join(names) + b"\n")
    put("registers", "names_only", b"\x00i_hcoeff\n" + b"\n".join(names))


def process_frames():
    def unit(width, height, layers, depth, flags, writes, samples):
        blob = bytes([width - 1, height - 1, layers - 1, depth, flags, len(writes)])
        for address, value in writes:
            blob += struct.pack("<HI", address, value)
        return blob + b"".join(struct.pack("<H", v) for v in samples)

    # The example's coefficient set 0 of both tables, by register byte address.
    table = []
    with open(os.path.join(ROOT, "..", "examples", "coeffs_1080p_to_720p.txt")) as f:
        for line in f:
            words = line.split()
            if len(words) >= 3 and words[0] == "wr" and "[" in words[1]:
                base = 0x2000 if words[1].startswith("i_hcoeff") else 0x4000
                index = int(words[1][words[1].index("[") + 1:words[1].index("]")], 16)
                table.append((base + 4 * index, int(words[2], 16)))
    # Heights at 0x008, widths at 0x00C, output sizes at 0x010/0x014, increments at
    # 0x018/0x020 (20 fraction bits), coefficient sets at 0x01C/0x024, flags at 0x004,
    # the datapath choice at 0x400.
    def sizes(w, h, ow, oh, tinc_h, tinc_v):
        return [(0x008, h), (0x00C, w), (0x010, oh), (0x014, ow), (0x018, tinc_h),
                (0x020, tinc_v)]

    ramp = [(i * 37) % 256 for i in range(64)]
    put("process_frames", "down_8bit_12bit_path",
        unit(12, 9, 1, 8, 0x3C, sizes(12, 9, 8, 6, 0x180000, 0x180000) + table, ramp))
    put("process_frames", "up_10bit_vertical_first",
        unit(4, 4, 3, 10, 0x01, sizes(4, 4, 9, 7, 0x80000, 0x90000) + table +
             [(0x004, 0x40), (0x400, 10)], [(i * 97) % 1024 for i in range(48)]))
    put("process_frames", "frame_buffer_8bit_path",
        unit(8, 8, 2, 12, 0x03, sizes(8, 8, 8, 8, 0x100000, 0x100000) + table +
             [(0x004, 0x02), (0x400, 8)], [(i * 1021) % 4096 for i in range(128)]))
    put("process_frames", "desc_half_output",
        unit(6, 5, 1, 8, 0xC0, sizes(6, 5, 3, 5, 0x200000, 0x100000) + table[:64], ramp))
    put("process_frames", "reset_registers", unit(2, 2, 1, 8, 0, [], [1, 2, 3, 4]))
    put("process_frames", "out_of_range_samples",
        unit(4, 4, 1, 8, 0x04, sizes(4, 4, 2, 2, 0x200000, 0x200000), [300] * 16))
    put("process_frames", "misaligned_and_unmapped",
        unit(3, 3, 1, 0, 0, [(0x006, 1), (0x1000, 5), (0x01C, 15), (0x024, 9)], ramp))


if __name__ == "__main__":
    frame_file()
    script()
    memory_image()
    registers()
    process_frames()
    sys.exit(0)
