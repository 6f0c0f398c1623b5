// unfinished
