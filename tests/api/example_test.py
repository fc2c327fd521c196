"""Runs the example processing script through quorix-run, as the example
target does, and checks the frame files and the output script it writes.

    python3 example_test.py QUORIX_RUN MAKE_ZONEPLATE EXAMPLES_DIR WORKDIR
"""
import os
import shutil
import subprocess
import sys

sys.dont_write_bytecode = True  # keep the source tree clean
from host_test import read_frame_file  # noqa: E402

SCRIPTS = ("scale_1080p_to_720p.txt", "coeffs_1080p_to_720p.txt")


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def main():
    quorix_run, make_zoneplate, examples, work = sys.argv[1:5]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    for name in SCRIPTS:
        shutil.copy(os.path.join(examples, name), work)
    subprocess.run([make_zoneplate, os.path.join(work, "zoneplate.frm")], check=True)

    script = os.path.join(work, SCRIPTS[0])
    out_script = os.path.join(work, "out.txt")
    run = subprocess.run([quorix_run, script, out_script], capture_output=True, text=True)
    check(run.returncode == 0, "quorix-run failed: %d %s" % (run.returncode, run.stderr))
    check(run.stdout == "", "unexpected output: %r" % run.stdout)

    (w, h, depth, layers), scaled = read_frame_file(os.path.join(work, "scaled_0.frm"))
    check((w, h, depth, layers) == (1280, 720, 12, 3), "scaled frame %r" % ((w, h, depth, layers),))
    check(min(scaled) >= 0 and max(scaled) <= 4095, "samples outside 12 bits")
    # Layers 0 and 1 are the plate in opposite phase: at the smooth centre their
    # scaled sum stays at full scale (1023 << 2), whatever the filter's phase.
    plane = w * h
    for y in range(h // 2 - 40, h // 2 + 40):
        for x in range(w // 2 - 40, w // 2 + 40):
            total = scaled[y * w * 3 + x * 3] + scaled[y * w * 3 + x * 3 + 1]
            check(abs(total - 4092) <= 4, "layer sum %d at %d,%d" % (total, x, y))
    check(len(scaled) == 3 * plane, "sample count")

    header, captured = read_frame_file(os.path.join(work, "scaler8_capture_0.frm"))
    check(header == (1280, 720, 8, 3), "capture %r" % (header,))
    check(max(captured) <= 255, "capture outside 8 bits")

    with open(out_script) as f:
        lines = f.read().splitlines()
    check(lines[0] == "rr i_rescaler.config.res_axi_enable 0", lines[0])
    for expected in ("i_rescaler.config.res_owidth 0500", "i_rescaler.config.res_oheight 02D0",
                     "i_rescaler.config.res_hfilt_tinc 180000", "ra 00000008 00000438"):
        check(expected in lines, "missing read-back line " + expected)
    check(lines[-1] == "rr i_rescaler.top.scaler_bits 0C", lines[-1])

    # The tool's own failures: usage, and a script that cannot be opened.
    usage = subprocess.run([quorix_run], capture_output=True, text=True)
    check(usage.returncode == 64 and usage.stderr.startswith("usage: "), "usage exit")
    missing = subprocess.run([quorix_run, os.path.join(work, "missing.txt")],
                             capture_output=True, text=True)
    check(missing.returncode == 4, "missing script exit %d" % missing.returncode)
    check(missing.stderr.splitlines()[-1] ==
          "quorix-run: script %s failed with result 4" % os.path.join(work, "missing.txt"),
          missing.stderr)
    # After "--" a script name may begin with '-'; before it, such a name is an option.
    dashed = os.path.join(work, "-dashed.txt")
    with open(dashed, "w") as f:
        f.write("ra c\n")
    os.chdir(work)
    unknown = subprocess.run([quorix_run, "-dashed.txt"], capture_output=True, text=True)
    check(unknown.returncode == 64 and "unknown option -dashed.txt" in unknown.stderr,
          "dashed name without --: %d %s" % (unknown.returncode, unknown.stderr))
    for args in (["--", "-dashed.txt"], ["--trace", "--", "-dashed.txt", "--out.txt"]):
        run = subprocess.run([quorix_run] + args, capture_output=True, text=True)
        check(run.returncode == 0, "%r: %d %s" % (args, run.returncode, run.stderr))
        out = "--out.txt" if len(args) == 4 else "-dashed.txt.out"
        with open(os.path.join(work, out)) as f:
            check(f.read() == "ra 0000000c 00000000\n", "%r: output script" % args)
    print("example ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
