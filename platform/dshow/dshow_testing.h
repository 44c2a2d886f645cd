// Test hooks of the DirectShow layer.
#pragma once

#include <string>
#include <vector>

// Live filter graphs.
int DShowTestGraphCount();
// Files of the graphs that are running now (UTF-8, as rendered), in creation order.
std::vector<std::string> DShowTestRunningFiles();
// Every running graph reaches the end of its file now (EC_COMPLETE is posted), as if
// the songs had played out.
void DShowTestCompleteAll();
// With a non-zero value DShowCreateFilterGraph fails with E_OUTOFMEMORY.
void DShowTestFailCreate(int fail);
