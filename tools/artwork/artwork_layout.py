"""The layout of the editor background pictures, shared by generate_artwork.py and
check_artwork.py: their size, the knob disc colour of each console type, and where
the discs, the lettering and the drop-down's clear sky sit, in picture pixels.

The editor places its controls over these spots; tests/editor/ArtworkTests.cpp
restates the discs from the editor's own layout and checks the pictures against it.
"""

WIDTH, HEIGHT = 1600, 800

TYPE_COLOURS = {
    "teal": (0, 189, 189),
    "orange": (212, 134, 43),
    "coral": (221, 82, 103),
    "blue": (66, 73, 221),
    "grey": (159, 159, 159),
}

# (centre x, centre y, diameter); the editor places its knobs on exactly these discs.
DISCS = [
    (273.5, 313.5, 300),   # drive
    (1325.5, 313.5, 300),  # output
    (169.5, 640.5, 112),   # type
    (376.5, 640.5, 112),   # noise
    (1222.5, 640.5, 112),  # oversample
    (1429.5, 640.5, 112),  # mix
]

# White lettering: (text, left, right, top, bottom) of its ink.
LABELS = [
    ("DRIVE", 198, 350, 482, 512),
    ("OUTPUT", 1222, 1430, 482, 512),
    ("TYPE", 130, 208, 718, 737),
    ("NOISE", 328, 426, 718, 737),
    ("OVERSAMPLE", 1112, 1330, 718, 737),
    ("MIX", 1402, 1458, 718, 737),
]
TITLE = ("MORVELLE", 430, 1170, 38, 92, 1.45)   # glyphs drawn 1.45x wide
SUBTITLE = ("ANALOG CONSOLE", 584, 1014, 118, 144)
TAGLINE = ("Warm tone, by hand", 34, 320, 36, 64)

# Left, top, right, bottom: kept free of anything but sky, as the type drop-down is drawn over it.
CLEAR_SKY = (600, 144, 1000, 300)

# The sky's colour at the picture's edges.
SKY_EDGE = (20, 165, 241)
