// Analyze Particles on every mask of a list, as a scientist measures pores in ImageJ: white
// pores (255), 8-connected, holes left out of the area, at the tables' calibration.
// Argument: "<list file>|<pixels per 100 um>"; each line of the list is "<mask>|<results csv>".
args = split(getArgument(), "|");
lines = split(File.openAsString(args[0]), "\n");
setBatchMode(true);
run("Set Measurements...", "area perimeter shape feret's redirect=None decimal=9");
for (i = 0; i < lines.length; i++) {
    if (lines[i] == "") continue;
    job = split(lines[i], "|");
    open(job[0]);
    run("Set Scale...", "distance=" + args[1] + " known=100 unit=um");
    setThreshold(255, 255);
    run("Analyze Particles...", "size=0-Infinity display clear record");
    saveAs("Results", job[1]);
    close("*");
}
