#!/usr/bin/python3
"""Writes the drawings of the reader's tests for entity planes, fitted and
mesh polylines and the kinds it does not import, and their reference.

Run by hand after changing it (needs python3-ezdxf); the drawings and
plane_reference.txt are committed, so the tests do not need it:

    /usr/bin/python3 zph10/dxf/tests/data/make_plane_drawings.py

plane_reference.txt holds, per drawing, a line "FILE <name>" and then one
line per line, arc or circle as ezdxf places it in drawing coordinates:
    LINE <sx> <sy> <ex> <ey>
    ARC <cx> <cy> <r> <x1> <y1> <x2> <y2> <mx> <my>   (two ends, the middle)
    CIRCLE <cx> <cy> <r>
Polylines count as the lines and arcs of their segments, without the
control points of a fitted polyline's frame.
"""
import math
import os

import ezdxf
from ezdxf.math import OCS, Vec3

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "generated")
DOWN = (0, 0, -1)


def mirrored(x, y):
    """A drawing point in the coordinates of a plane seen from below."""
    return (-x, y)


def slot(msp, dx, dy):
    """A slot 10 long, 6 wide: lines in drawing coordinates, its round ends
    and a hole in the middle on planes seen from below."""
    msp.add_line((dx, dy), (dx + 10, dy))
    msp.add_line((dx + 10, dy + 6), (dx, dy + 6))
    # Right end: -90..90 in the drawing is 90..270 seen from below.
    msp.add_arc(mirrored(dx + 10, dy + 3), 3, 90, 270, dxfattribs={"extrusion": DOWN})
    msp.add_arc(mirrored(dx, dy + 3), 3, -90, 90, dxfattribs={"extrusion": DOWN})
    msp.add_circle(mirrored(dx + 5, dy + 3), 1, dxfattribs={"extrusion": DOWN})


def mirrored_drawing():
    doc = ezdxf.new("R2000")
    msp = doc.modelspace()
    slot(msp, 0, 0)
    slot(msp, 30, -20)
    # A closed light polyline seen from below: a square with one round side.
    pts = [(50, 10), (60, 10), (60, 20), (50, 20)]
    msp.add_lwpolyline([mirrored(x, y) + (b,) for (x, y), b in zip(pts, (0, -1, 0, 0))],
                       format="xyb", close=True, dxfattribs={"extrusion": DOWN})
    # The same arc once more on a plane with a normal of length 2.
    msp.add_arc(mirrored(-5, -5), 2, 10, 100, dxfattribs={"extrusion": (0, 0, -2)})
    return doc


def fitted_drawing():
    doc = ezdxf.new("R12")
    msp = doc.modelspace()
    # A spline-fit polyline: the fitted vertices (8) carry the path; the
    # control points of its frame (16) are stored behind them.
    p = msp.add_polyline2d([], dxfattribs={"flags": 4})
    for x, y in ((0, 0), (1, 1.2), (2, 1.6), (3, 1.2), (4, 0)):
        p.append_vertex((x, y), dxfattribs={"flags": 8})
    for x, y in ((0, 0), (2, 3), (4, 0)):
        p.append_vertex((x, y), dxfattribs={"flags": 16})
    # A curve-fit one: its added vertices (1) are part of the path.
    q = msp.add_polyline2d([], dxfattribs={"flags": 2})
    for (x, y), f in (((10, 0), 0), ((11, 1), 1), ((12, 0), 0)):
        q.append_vertex((x, y), dxfattribs={"flags": f})
    return doc


def mesh_drawing():
    doc = ezdxf.new("R2000")
    msp = doc.modelspace()
    msp.add_line((0, 0), (1, 1))
    face = msp.add_polyface()
    face.append_face([(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)])
    face.append_face([(1, 0, 0), (2, 0, 0), (2, 1, 0), (1, 1, 0)])
    mesh = msp.add_polymesh(size=(3, 3))
    for m in range(3):
        for n in range(3):
            mesh.set_mesh_vertex((m, n), (m, n, (m * n) % 2))
    return doc


def skipped_only_drawing():
    doc = ezdxf.new("R2000")
    block = doc.blocks.new(name="MARK")
    block.add_line((0, 0), (1, 0))
    msp = doc.modelspace()
    for k in range(12):
        msp.add_spline([(k, 0), (k + 1, 2), (k + 3, 1), (k + 4, 4)])
    msp.add_ellipse((0, 0), (3, 0), 0.5)
    msp.add_ellipse((10, 0), (0, 2), 0.5)
    msp.add_blockref("MARK", (5, 5))
    # A circle on a slanted plane.
    msp.add_circle((0, 0), 2, dxfattribs={"extrusion": (0, 0.6, 0.8)})
    return doc


def wcs(e, p):
    return e.ocs().to_wcs(Vec3(p))


def records(e, out):
    t = e.dxftype()
    if t in ("LWPOLYLINE", "POLYLINE"):
        if t == "POLYLINE":
            # The control points of a fitted polyline's frame are no part
            # of its path (ezdxf strings them in).
            e.vertices[:] = [v for v in e.vertices if not v.dxf.flags & 16]
        for v in e.virtual_entities():
            records(v, out)
        return
    if t == "LINE":
        s, d = e.dxf.start, e.dxf.end
        out.append("LINE %.9f %.9f %.9f %.9f" % (s.x, s.y, d.x, d.y))
    elif t == "CIRCLE":
        c = wcs(e, e.dxf.center)
        out.append("CIRCLE %.9f %.9f %.9f" % (c.x, c.y, e.dxf.radius))
    elif t == "ARC":
        c = wcs(e, e.dxf.center)
        a, b = e.dxf.start_angle, e.dxf.end_angle
        if b < a:
            b += 360
        m = math.radians((a + b) / 2)
        oc = e.dxf.center
        mid = wcs(e, (oc.x + e.dxf.radius * math.cos(m), oc.y + e.dxf.radius * math.sin(m), oc.z))
        p, q = e.start_point, e.end_point
        out.append("ARC %.9f %.9f %.9f %.9f %.9f %.9f %.9f %.9f %.9f" % (
            c.x, c.y, e.dxf.radius, p.x, p.y, q.x, q.y, mid.x, mid.y))


def main():
    os.makedirs(OUT, exist_ok=True)
    drawings = (("mirrored.dxf", mirrored_drawing), ("fitted.dxf", fitted_drawing),
                ("meshes.dxf", mesh_drawing), ("skipped_only.dxf", skipped_only_drawing))
    with open(os.path.join(HERE, "plane_reference.txt"), "w") as ref:
        for name, make in drawings:
            path = os.path.join(OUT, name)
            make().saveas(path)
            ref.write("FILE %s\n" % name)
            out = []
            for e in ezdxf.readfile(path).modelspace():
                # What the reader does not import is left out here too.
                if e.dxftype() == "POLYLINE" and (e.is_polygon_mesh or e.is_poly_face_mesh):
                    continue
                if e.dxftype() in ("ARC", "CIRCLE", "LWPOLYLINE") and not Vec3(e.dxf.extrusion).isclose(
                        (0, 0, 1)) and not Vec3(e.dxf.extrusion).normalize().isclose((0, 0, -1)):
                    continue
                records(e, out)
            for line in out:
                ref.write(line + "\n")


if __name__ == "__main__":
    main()
