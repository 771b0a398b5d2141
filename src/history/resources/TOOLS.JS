// The history page's behaviour: each phone row's image opens a detail row beneath it with
// the phone's downloads, and closes it again. The page defines column_count, row_count and
// image_root before this script. It either hands each group's sub-rows to AddRow when it
// loads, or (for a history of any size) defines rows_root and row_sizes: a group's rows are
// then asked for when it is first opened, a piece at a time, and fill its table as they come.

var sExpandText = " - Expand to view";

if (typeof row_count != "undefined" && row_count != null) {
	var RowsArray = new Array(row_count);
	var RowsInserted = 0;
	var RowsAsked = new Array(row_count);
}

// Rows asked for at once: a piece the page takes in without a pause.
var RowsPiece = 2000;

// Asks for the rows of group `row`, piece after piece; each piece joins the group's rows and,
// while the group is open, its table.
function LoadRows(row)
{
	if (typeof rows_root == "undefined" || RowsAsked[row - 1])
		return;
	RowsAsked[row - 1] = true;
	RowsArray[row - 1] = "";
	var size = row_sizes[row - 1];
	function piece(from)
	{
		if (from >= size)
			return;
		var to = Math.min(size, from + RowsPiece);
		var request = new XMLHttpRequest();
		request.open("GET", rows_root + row + "/" + from + "/" + to);
		request.onload = function () {
			var rows = request.responseText;
			RowsArray[row - 1] += rows;
			var detail = document.getElementById("new" + row);
			if (detail)
				detail.getElementsByTagName("table")[0].tBodies[0].insertAdjacentHTML("beforeend", rows);
			piece(to);
		};
		request.send();
	}
	piece(0);
}

function AddRow(str)
{
	RowsArray[RowsInserted] = str;
	RowsInserted += 1;
}

var DetailHeader =
	"<table border=0 cellpadding=2 cellspacing=0 style='font-family:Helvetica,Sans-serif; font-size:8pt' width=100%>" +
	"<tr><td width='15'>&nbsp;</td><td width='110' style='border-bottom:1 solid black;'><b>File</b></td><td width='75' style='border-bottom:1 solid black;'><b>Filesize</b></td><td width='125' style='border-bottom:1 solid black;'><b>Date and Time</b></td></tr>";

// The image that was clicked: the event's source, or else the first image of the row.
function ClickedImage(row)
{
	var e = window.event;
	if (e && e.srcElement && e.srcElement.tagName == "IMG")
		return e.srcElement;
	return document.getElementById("row" + row).getElementsByTagName("img")[0];
}

function Expand(row)
{
	var image = ClickedImage(row);
	var table = document.getElementById("entries");
	var text = document.getElementById("text" + row);

	if (image.src.toLowerCase().indexOf("minus.gif") != -1) {
		// Open: close it.
		image.src = image_root + "plus.gif";
		var detail = document.getElementById("new" + row);
		if (detail)
			table.deleteRow(detail.rowIndex);
		text.style.visibility = "visible";
	} else {
		// Closed: open it beneath its row, in the row's colour.
		image.src = image_root + "minus.gif";
		var groupRow = document.getElementById("row" + row);
		var detailRow = table.insertRow(groupRow.rowIndex + 1);
		detailRow.id = "new" + row;
		var cell = detailRow.insertCell(0);
		cell.colSpan = column_count;
		cell.align = "left";
		cell.vAlign = "middle";
		cell.setAttribute("bgcolor", groupRow.bgColor);
		cell.insertAdjacentHTML("AfterBegin", DetailHeader + (RowsArray[row - 1] || "") + "</table>");
		text.style.visibility = "hidden";
		LoadRows(row);
	}
}
