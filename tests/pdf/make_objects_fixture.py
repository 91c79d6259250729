"""Writes a workbook with pictures and charts for the PDF tests, the way a generator writes them.

usage: make_objects_fixture.py OUT.xlsx PICTURE.png PICTURE.jpg

Sheet "Objects": a small table (A1:C5); charts 9 cm x 6 cm anchored at column B, rows 8, 20, 32,
48, 60, 72, 94 and 106, titled "Columns", "Bars", "Lines", "Areas", "Pies", "Doughnuts",
"Scatters" and a radar chart; pictures at column I: the PNG on one cell (I8), the JPEG on two
cells (I21:K27), and bytes no reader decodes named .emf at an absolute place (384 pt, 495 pt).
"""
import sys

from openpyxl import Workbook
from openpyxl.chart import (AreaChart, BarChart, DoughnutChart, LineChart, PieChart, RadarChart, Reference,
                            ScatterChart, Series)
from openpyxl.chart.label import DataLabelList
from openpyxl.drawing.image import Image
from openpyxl.drawing.spreadsheet_drawing import AbsoluteAnchor, AnchorMarker, TwoCellAnchor
from openpyxl.drawing.xdr import XDRPoint2D, XDRPositiveSize2D
from openpyxl.utils.units import pixels_to_EMU

out, png, jpeg = sys.argv[1:4]
wb = Workbook()
ws = wb.active
ws.title = "Objects"
for row in [("Month", "North", "South"), ("Jan", 10, 7), ("Feb", 14, 9), ("Mar", 8, 12), ("Apr", 16, 11)]:
    ws.append(row)

data = Reference(ws, min_col=2, min_row=1, max_col=3, max_row=5)
cats = Reference(ws, min_col=1, min_row=2, max_row=5)


def place(chart, title, cell):
    chart.title = title
    chart.width, chart.height = 9, 6
    ws.add_chart(chart, cell)


col = BarChart()
col.type = "col"
col.add_data(data, titles_from_data=True)
col.set_categories(cats)
col.dataLabels = DataLabelList()
col.dataLabels.showVal = True
place(col, "Columns", "B8")

bar = BarChart()
bar.type = "bar"
bar.grouping = "stacked"
bar.overlap = 100
bar.add_data(data, titles_from_data=True)
bar.set_categories(cats)
place(bar, "Bars", "B20")

for kind, title, cell in ((LineChart, "Lines", "B32"), (AreaChart, "Areas", "B48"), (RadarChart, "Radar", "B106")):
    chart = kind()
    chart.add_data(data, titles_from_data=True)
    chart.set_categories(cats)
    place(chart, title, cell)

for kind, title, cell in ((PieChart, "Pies", "B60"), (DoughnutChart, "Doughnuts", "B72")):
    chart = kind()
    chart.add_data(Reference(ws, min_col=2, min_row=1, max_row=5), titles_from_data=True)
    chart.set_categories(cats)
    chart.dataLabels = DataLabelList()
    chart.dataLabels.showPercent = True
    place(chart, title, cell)

scatter = ScatterChart()
scatter.series.append(Series(Reference(ws, min_col=3, min_row=2, max_row=5),
                          Reference(ws, min_col=2, min_row=2, max_row=5), title="South by North"))
scatter.x_axis.title = "NorthAxis"
scatter.y_axis.title = "SouthAxis"
place(scatter, "Scatters", "B94")


def picture(path, fmt, width, height, anchor):
    with open(path, "rb") as f:
        data = f.read()
    img = Image.__new__(Image)  # no imaging library needed: the bytes go in as they are
    img.ref, img.format, img.width, img.height = path, fmt, width, height
    img._data = lambda: data
    img.anchor = anchor
    ws.add_image(img)


picture(png, "png", 40, 30, "I8")
picture(jpeg, "jpeg", 64, 48, TwoCellAnchor(_from=AnchorMarker(col=8, row=20), to=AnchorMarker(col=10, row=26)))
with open(out + ".emf", "wb") as f:
    f.write(b"\x01\x00\x00\x00not a metafile")
picture(out + ".emf", "emf", 50, 50,
        AbsoluteAnchor(pos=XDRPoint2D(384 * 12700, 495 * 12700), ext=XDRPositiveSize2D(pixels_to_EMU(50), pixels_to_EMU(50))))
wb.save(out)
