// ImageJ's share of the side-by-side benchmark: for every TIFF of a folder, open it, smooth
// it, threshold it automatically, measure the particles and save the results table.
// Argument: "<image folder>|<results folder>".
args = split(getArgument(), "|");
input = args[0];
output = args[1];
setBatchMode(true);
run("Set Measurements...", "area mean min centroid redirect=None decimal=3");
list = getFileList(input);
for (i = 0; i < list.length; i++) {
    if (!endsWith(list[i], ".tif")) continue;
    open(input + File.separator + list[i]);
    run("Gaussian Blur...", "sigma=2");
    setAutoThreshold("Default");
    setOption("BlackBackground", false);
    run("Convert to Mask");
    run("Analyze Particles...", "size=0-Infinity display clear");
    saveAs("Results", output + File.separator + list[i] + ".csv");
    close("*");
}
