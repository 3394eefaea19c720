#!/usr/bin/python3
"""Writes the generated drawings of the reader's tests and their reference.

Run by hand after changing it (needs python3-ezdxf); the drawings and
reference.txt it writes are committed, so the tests do not need it:

    /usr/bin/python3 zph10/dxf/tests/data/make_drawings.py

reference.txt holds one line per drawing, as ezdxf reads it back:
    <file> <points> <lines> <arcs> <xmin> <ymin> <xmax> <ymax>
Polylines count as the lines and arcs of their segments, circles as arcs.
"""
import math
import os
import random

import ezdxf
from ezdxf.math import ConstructionArc

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "generated")


def polygon_with_bulges(msp, cx, cy, r, n, angle, bulges, closed, lw):
    pts = []
    for i in range(n):
        a = angle + 2 * math.pi * i / n
        pts.append((cx + r * math.cos(a), cy + r * math.sin(a), bulges[i % len(bulges)]))
    if lw:
        msp.add_lwpolyline(pts, format="xyb", close=closed)
    else:
        p = msp.add_polyline2d([(x, y) for x, y, _ in pts], close=closed)
        for v, (_, _, b) in zip(p.vertices, pts):
            v.dxf.bulge = b


def fill(msp, seed, lw):
    rnd = random.Random(seed)
    msp.add_line((0, 0), (10, 0), dxfattribs={"layer": "LINES"})
    msp.add_line((10, 0), (10, 5))
    msp.add_arc((5, 5), 5, 0, 180)
    msp.add_arc((5, 5), 2, 350, 10)
    msp.add_circle((20, 20), 3)
    msp.add_point((-4, 7))
    msp.add_text("EOF", dxfattribs={"layer": "ENDSEC"}).set_placement((1, 1))
    for k in range(12):
        ang = rnd.uniform(0, 2 * math.pi)
        cx, cy = rnd.uniform(-200, 200), rnd.uniform(-200, 200)
        r = 10 ** rnd.uniform(-2, 2)
        n = rnd.randint(2, 7)
        bulges = [rnd.choice([0, 0, 0.3, -0.4, 1, -1, 2.5, -3.0]) for _ in range(n)]
        polygon_with_bulges(msp, cx, cy, r, n, ang, bulges, closed=k % 2 == 0, lw=lw)
    for k in range(10):
        a = rnd.uniform(0, 360)
        cx, cy, r = rnd.uniform(-50, 50), rnd.uniform(-50, 50), rnd.uniform(0.5, 30)
        msp.add_arc((cx, cy), r, a, a + rnd.uniform(5, 355))
        x, y = rnd.uniform(-100, 100), rnd.uniform(-100, 100)
        t = rnd.uniform(0, 2 * math.pi)
        msp.add_line((x, y), (x + r * math.cos(t), y + r * math.sin(t)))


def box_of(e, box):
    def add(x, y):
        box[0] = min(box[0], x)
        box[1] = min(box[1], y)
        box[2] = max(box[2], x)
        box[3] = max(box[3], y)

    t = e.dxftype()
    if t == "LINE":
        add(e.dxf.start.x, e.dxf.start.y)
        add(e.dxf.end.x, e.dxf.end.y)
    elif t == "POINT":
        add(e.dxf.location.x, e.dxf.location.y)
    elif t == "CIRCLE":
        c, r = e.dxf.center, e.dxf.radius
        add(c.x - r, c.y - r)
        add(c.x + r, c.y + r)
    elif t == "ARC":
        c = e.dxf.center
        bb = ConstructionArc((c.x, c.y), e.dxf.radius, e.dxf.start_angle, e.dxf.end_angle).bounding_box
        add(bb.extmin.x, bb.extmin.y)
        add(bb.extmax.x, bb.extmax.y)


def reference(path):
    doc = ezdxf.readfile(path)
    counts = {"POINT": 0, "LINE": 0, "ARC": 0}
    box = [math.inf, math.inf, -math.inf, -math.inf]
    for e in doc.modelspace():
        t = e.dxftype()
        parts = list(e.virtual_entities()) if t in ("LWPOLYLINE", "POLYLINE") else [e]
        for p in parts:
            pt = p.dxftype()
            if pt == "ARC" and abs(p.dxf.start_angle - p.dxf.end_angle) < 1e-4:
                continue
            if pt in ("LINE", "ARC", "CIRCLE", "POINT"):
                counts["ARC" if pt == "CIRCLE" else pt] += 1
                box_of(p, box)
    return counts, box


def write_crlf(src, dst):
    with open(src, "rb") as f:
        data = f.read().replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")
    with open(dst, "wb") as f:
        f.write(data)


def main():
    os.makedirs(OUT, exist_ok=True)
    files = []
    for version, lw, seed in (("R12", False, 1), ("R2000", True, 2), ("R2018", True, 3)):
        doc = ezdxf.new(version)
        msp = doc.modelspace()
        fill(msp, seed, lw)
        if version != "R12":
            msp.add_mtext("unknown kind")
            msp.add_ellipse((0, 0), (3, 0), 0.5)
            msp.add_spline([(0, 0), (1, 2), (3, 1), (4, 4)])
        name = "drawing_%s.dxf" % version.lower()
        doc.saveas(os.path.join(OUT, name))
        files.append(name)
    write_crlf(os.path.join(OUT, "drawing_r2000.dxf"), os.path.join(OUT, "drawing_r2000_crlf.dxf"))
    files.append("drawing_r2000_crlf.dxf")

    # The engraving scenario's drawing: a square and a circle inside it.
    doc = ezdxf.new("R2000")
    msp = doc.modelspace()
    msp.add_lwpolyline([(0, 0), (2, 0), (2, 2), (0, 2)], close=True)
    msp.add_circle((1, 1), 0.5)
    doc.saveas(os.path.join(OUT, "square_circle.dxf"))
    files.append("square_circle.dxf")

    with open(os.path.join(HERE, "reference.txt"), "w") as ref:
        for name in files:
            counts, box = reference(os.path.join(OUT, name))
            ref.write("%s %d %d %d %.9f %.9f %.9f %.9f\n" % (
                name, counts["POINT"], counts["LINE"], counts["ARC"], *box))

    # A truncated copy: cut in the middle of the entities.
    with open(os.path.join(OUT, "drawing_r2018.dxf"), "rb") as f:
        data = f.read()
    start = data.index(b"ENTITIES")
    end = data.index(b"ENDSEC", start)
    with open(os.path.join(OUT, "truncated.dxf"), "wb") as f:
        f.write(data[: (start + end) // 2])


if __name__ == "__main__":
    main()
