"""A host in another language: drives the shared library through ctypes.

    python3 host_test.py LIBRARY WORKDIR

The records are declared from the public header's layout; the test installs
Python memory callbacks, writes and reads registers by address and by name,
pushes frames with probes and runs a processing script.
"""
import ctypes
import os
import struct
import sys
import unittest

LIBRARY = None
WORKDIR = None

OK, NO_INPUT_BUFFER, UNALIGNED, UNKNOWN_NAME, FAILURE = range(5)
TINC_ONE = 0x100000
HCOEFF, VCOEFF = 0x2000, 0x4000


class FrameDesc(ctypes.Structure):
    _fields_ = [("width", ctypes.c_uint16), ("height", ctypes.c_uint16),
                ("layers", ctypes.c_uint16), ("depth", ctypes.c_uint8),
                ("size", ctypes.c_uint64)]


class Frame(ctypes.Structure):
    _fields_ = FrameDesc._fields_ + [("data", ctypes.POINTER(ctypes.c_int32))]


class Probe(ctypes.Structure):
    _fields_ = [("name", ctypes.c_char * 50), ("probe_frame", Frame)]


MemCallback = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_uint32, ctypes.c_uint32)

u32, u64, i32 = ctypes.c_uint32, ctypes.c_uint64, ctypes.c_int32
PROTOTYPES = {
    "quorix_set_memory_callbacks": [MemCallback, MemCallback],
    "quorix_read_config": [ctypes.POINTER(u32), u32, u32],
    "quorix_write_config": [ctypes.POINTER(u32), u32, u32],
    "quorix_write_config_string": [ctypes.c_char_p, ctypes.c_char_p],
    "quorix_read_config_string": [ctypes.c_char_p, ctypes.c_char_p, u64],
    "quorix_read_config_in_memory": [ctypes.c_char_p, ctypes.POINTER(u32), u32],
    "quorix_write_config_in_memory": [ctypes.c_char_p, u32, u32],
    "quorix_write_memory": [ctypes.c_void_p, u32, u32],
    "quorix_read_memory": [ctypes.c_void_p, u32, u32],
    "quorix_process_script": [ctypes.c_char_p, ctypes.c_char_p, i32, i32],
    "quorix_process_frames": [ctypes.POINTER(Frame), ctypes.POINTER(Frame),
                              ctypes.POINTER(Probe), u64, i32],
    "quorix_process_frames_desc": [ctypes.POINTER(FrameDesc), ctypes.POINTER(i32),
                                   ctypes.POINTER(FrameDesc), ctypes.POINTER(i32)],
    "quorix_get_frames_number": [ctypes.POINTER(u64), ctypes.POINTER(u64)],
    "quorix_reset": [],
}


def load_library(path):
    lib = ctypes.CDLL(path)
    for name, args in PROTOTYPES.items():
        fn = getattr(lib, name)
        fn.argtypes = args
        fn.restype = ctypes.c_int32
    return lib


def pattern(count, depth, seed=12345):
    out = []
    for _ in range(count):
        seed = (seed * 1103515245 + 12345) & 0xFFFFFFFF
        out.append((seed >> 8) % (1 << depth))
    return out


def host_frame(width, height, layers, depth, samples):
    buf = (ctypes.c_int32 * len(samples))(*samples)
    rec = Frame(width, height, layers, depth, ctypes.sizeof(buf),
                ctypes.cast(buf, ctypes.POINTER(ctypes.c_int32)))
    return rec, buf


def frame_file(width, height, layers, depth, samples):
    """One record of the frame file format, 16-bit samples."""
    head = "#ISP1.width.height.depth.type.layers:\n%d\n%d\n%d\n16\n%d\n" % (
        width, height, depth, layers)
    return head.encode() + struct.pack("<%dH" % len(samples), *samples)


def read_frame_file(path):
    with open(path, "rb") as f:
        data = f.read()
    lines = data.split(b"\n", 6)
    width, height, depth, bits, layers = (int(x) for x in lines[1:6])
    count = width * height * layers
    fmt = {8: "B", 16: "H", 32: "i"}[bits]
    samples = struct.unpack("<%d%s" % (count, fmt), lines[6][:count * bits // 8])
    return (width, height, depth, layers), list(samples)


class HostTest(unittest.TestCase):
    def setUp(self):
        self.lib = LIBRARY
        self.assertEqual(self.lib.quorix_reset(), OK)

    def tearDown(self):
        self.lib.quorix_reset()

    def write_words(self, address, words):
        arr = (u32 * len(words))(*words)
        return self.lib.quorix_write_config(arr, address, len(words))

    def read_words(self, address, count):
        arr = (u32 * count)()
        rc = self.lib.quorix_read_config(arr, address, count)
        return rc, list(arr)

    def write_reg(self, name, value):
        self.assertEqual(self.lib.quorix_write_config_string(name.encode(), value.encode()), OK)

    def program_scale(self, width, height, hstep, vstep):
        # Set 0 passes samples through: tap 3 at phase 16 (horizontal, vertical
        # down mode), tap 2 at phase 0 (vertical up mode).
        self.assertEqual(self.write_words(HCOEFF + 4 * 32, [64 << 24]), OK)
        self.assertEqual(self.write_words(VCOEFF, [64 << 16]), OK)
        self.assertEqual(self.write_words(VCOEFF + 4 * 32, [64 << 24]), OK)
        for name, value in (("res_width", width), ("res_height", height),
                            ("res_owidth", width // hstep), ("res_oheight", height // vstep),
                            ("res_hfilt_tinc", TINC_ONE * hstep),
                            ("res_vfilt_tinc", TINC_ONE * vstep)):
            self.write_reg("i_rescaler.config." + name, "%X" % value)

    def test_record_layout_matches_the_header(self):
        self.assertEqual(ctypes.sizeof(FrameDesc), 16)
        self.assertEqual(FrameDesc.size.offset, 8)
        self.assertEqual(ctypes.sizeof(Frame), 24)
        self.assertEqual(Frame.data.offset, 16)
        self.assertEqual(ctypes.sizeof(Probe), 80)
        self.assertEqual(Probe.probe_frame.offset, 56)
        a, b = u64(7), u64(7)
        self.assertEqual(self.lib.quorix_get_frames_number(ctypes.byref(a), ctypes.byref(b)), OK)
        self.assertEqual((a.value, b.value), (1, 1))

    def test_registers_by_address_and_by_name(self):
        self.write_reg("i_rescaler.config.res_owidth", "500")
        self.assertEqual(self.read_words(0x14, 1), (OK, [0x500]))
        self.assertEqual(self.write_words(0x4, [0xFFFFFFFF]), OK)
        self.assertEqual(self.read_words(0x4, 1), (OK, [0x7F]))
        self.assertEqual(self.read_words(0x6, 1), (UNALIGNED, [0]))
        self.assertEqual(self.write_words(0x2, [1]), UNALIGNED)
        set_name = self.lib.quorix_write_config_string
        self.assertEqual(set_name(b"i_rescaler.config.nothing", b"1"), UNKNOWN_NAME)
        self.assertEqual(set_name(b"i_rescaler.config.res_irqstat", b"1"), UNKNOWN_NAME)
        self.assertEqual(set_name(b"i_rescaler.config.res_height", b"zz"), FAILURE)
        self.assertEqual(set_name(None, b"1"), FAILURE)

        buf = ctypes.create_string_buffer(b"#" * 64)
        rc = self.lib.quorix_read_config_string(b"i_rescaler.config.res_ow", buf, 64)
        self.assertEqual(rc, OK)
        self.assertEqual(buf.value, b"i_rescaler.config.res_owidth 0500\n")
        self.assertEqual(self.lib.quorix_read_config_string(b"i_rescaler.config.res_ow", buf, 5),
                         OK)
        self.assertEqual(buf.raw[:6], b"i_re\0c")  # only 4 characters and the NUL

    def test_memory_callbacks_serve_the_register_image(self):
        image = {}
        calls = []

        def on_read(data, address, size):
            calls.append(("r", address, size))
            ctypes.memmove(data, bytes(image.get(address + i, 0) for i in range(size)), size)

        def on_write(data, address, size):
            calls.append(("w", address, size))
            for i, byte in enumerate(ctypes.string_at(data, size)):
                image[address + i] = byte

        # Keep the thunks alive while the library holds them.
        self.callbacks = (MemCallback(on_read), MemCallback(on_write))
        self.assertEqual(self.lib.quorix_set_memory_callbacks(*self.callbacks), OK)

        base = 0x1000
        for i, byte in enumerate(struct.pack("<I", 0xFFFFFF70)):
            image[base + 4 + i] = byte
        rc = self.lib.quorix_write_config_in_memory(b"i_rescaler.config.clear_alarms", 3, base)
        self.assertEqual(rc, OK)
        self.assertEqual(calls, [("r", base + 4, 4), ("w", base + 4, 4)])
        word = struct.unpack("<I", bytes(image[base + 4 + i] for i in range(4)))[0]
        self.assertEqual(word, 0xFFFFFF78)
        value = u32(0)
        rc = self.lib.quorix_read_config_in_memory(b"i_rescaler.config.clear_alarms",
                                                   ctypes.byref(value), base)
        self.assertEqual((rc, value.value), (OK, 1))
        rc = self.lib.quorix_read_config_in_memory(b"no.such", ctypes.byref(value), base)
        self.assertEqual((rc, value.value), (UNKNOWN_NAME, 1))

        del calls[:]
        src = ctypes.create_string_buffer(b"\x01\x02\x03", 3)
        self.assertEqual(self.lib.quorix_write_memory(src, 0x20, 3), OK)
        dst = ctypes.create_string_buffer(b"\xEE" * 4, 4)
        self.assertEqual(self.lib.quorix_read_memory(dst, 0x20, 3), OK)
        self.assertEqual(calls, [("w", 0x20, 3), ("r", 0x20, 3)])
        self.assertEqual(dst.raw, b"\x01\x02\x03\xEE")

        # After a reset the model's own store serves memory again.
        self.assertEqual(self.lib.quorix_reset(), OK)
        del calls[:]
        self.assertEqual(self.lib.quorix_read_memory(dst, 0x20, 3), OK)
        self.assertEqual(calls, [])
        self.assertEqual(dst.raw, b"\0\0\0\xEE")

    def test_frames_with_probes(self):
        width, height, layers = 8, 6, 3
        samples = pattern(width * height * layers, 12)
        self.program_scale(width, height, 2, 1)
        rec_in, buf_in = host_frame(width, height, layers, 12, samples)
        rec_out, buf_out = host_frame(width // 2, height, layers, 0, [-1] * (len(samples) // 2))
        probes = (Probe * 3)()
        buffers = []
        for probe, name in zip(probes, (b"sw", b"scaler8", b"pipe_start")):
            probe.name = name
            rec, buf = host_frame(0, 0, 0, 0, [-1] * len(samples))
            probe.probe_frame = rec
            buffers.append(buf)
        rc = self.lib.quorix_process_frames(ctypes.byref(rec_in), ctypes.byref(rec_out),
                                            probes, 3, 0)
        self.assertEqual(rc, OK)
        expected = [samples[(y * width + 2 * x) * layers + l]
                    for y in range(height) for x in range(width // 2) for l in range(layers)]
        self.assertEqual((rec_out.width, rec_out.height, rec_out.layers, rec_out.depth),
                         (4, 6, 3, 12))
        self.assertEqual(list(buf_out), expected)
        sw = probes[0].probe_frame
        self.assertEqual((sw.width, sw.height, sw.layers, sw.depth), (4, 6, 3, 12))
        self.assertEqual(list(buffers[0])[:len(expected)], expected)
        s8 = probes[1].probe_frame
        self.assertEqual(s8.depth, 8)
        self.assertEqual(list(buffers[1])[:len(expected)], [v >> 4 for v in expected])
        start = probes[2].probe_frame
        self.assertEqual((start.width, start.height, start.layers, start.depth), (0, 0, 0, 0))

        # The descriptor form gives the same frame.
        desc_in = FrameDesc(width, height, layers, 12, ctypes.sizeof(buf_in))
        desc_out = FrameDesc(0, 0, 0, 0, ctypes.sizeof(buf_out))
        out2 = (ctypes.c_int32 * len(expected))()
        rc = self.lib.quorix_process_frames_desc(ctypes.byref(desc_in), buf_in,
                                                 ctypes.byref(desc_out), out2)
        self.assertEqual(rc, OK)
        self.assertEqual(list(out2), expected)

        # A short input buffer runs the unit on an empty frame, which fails.
        rec_in.size -= 1
        rc = self.lib.quorix_process_frames(ctypes.byref(rec_in), ctypes.byref(rec_out), None, 0, 0)
        self.assertEqual(rc, FAILURE)

    def test_script_with_read_back(self):
        os.makedirs(WORKDIR, exist_ok=True)
        width, height, layers = 8, 6, 3
        samples = pattern(width * height * layers, 10)
        with open(os.path.join(WORKDIR, "in.frm"), "wb") as f:
            f.write(frame_file(width, height, layers, 10, samples))
        script = os.path.join(WORKDIR, "script.txt")
        out_script = os.path.join(WORKDIR, "script_out.txt")
        with open(script, "w") as f:
            f.write("wr i_hcoeff[20] 40000000\n"
                    "wr i_vcoeff[0] 00400000\n"
                    "wr i_rescaler.config.res_width 8\n"
                    "wr i_rescaler.config.res_height 6\n"
                    "wr i_rescaler.config.res_owidth 8\n"
                    "wr i_rescaler.config.res_oheight 6\n"
                    "wr i_rescaler.config.res_hfilt_tinc 100000\n"
                    "wr i_rescaler.config.res_vfilt_tinc 100000\n"
                    "wr i_rescaler.top.scaler_bits a\n"
                    "indata in.frm\n"
                    "outdata out_${num}.frm\n"
                    "process\n"
                    "rr i_rescaler.top.scaler_bits\n"
                    "ra 400\n")
        rc = self.lib.quorix_process_script(script.encode(), out_script.encode(), 0, 0)
        self.assertEqual(rc, OK)
        with open(out_script) as f:
            self.assertEqual(f.read(),
                             "rr i_rescaler.top.scaler_bits 0A\nra 00000400 0000000a\n")
        header, result = read_frame_file(os.path.join(WORKDIR, "out_0.frm"))
        self.assertEqual(header, (width, height, 10, layers))
        self.assertEqual(result, samples)

        missing = os.path.join(WORKDIR, "missing.txt").encode()
        self.assertEqual(self.lib.quorix_process_script(missing, out_script.encode(), 0, 0),
                         FAILURE)
        self.assertEqual(self.lib.quorix_process_script(None, out_script.encode(), 0, 0), FAILURE)


def main():
    global LIBRARY, WORKDIR
    if len(sys.argv) != 3:
        sys.stderr.write("usage: host_test.py LIBRARY WORKDIR\n")
        return 2
    LIBRARY = load_library(sys.argv[1])
    WORKDIR = sys.argv[2]
    result = unittest.main(argv=[sys.argv[0], "-v"], exit=False).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
