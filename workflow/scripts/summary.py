# One genome's line of the summary table: its name, the records of its
# search, its letters, the letters that lie in a copy of a repeat (either
# copy, each letter once) and the longest repeat.
import csv

genome = snakemake.wildcards.genome

# The last file's range in the statistics ends at the number of letters.
letters = 0
with open(snakemake.input.statistics, encoding="utf-8", newline="") as statistics:
    for row in csv.DictReader(statistics, delimiter="\t"):
        letters = int(row["buffer_end"])

# Records index/start/length/end: the first copy at index, the second from
# start (its lowest position) to end, one past its highest.
copies = []
longest = 0
records = 0
with open(snakemake.input.records, "rb") as text:
    for slot in text.read().split(b"\r\n"):
        for record in slot.split(b"\r"):
            if not record:
                continue
            index, start, length, end = map(int, record.split(b"/"))
            records += 1
            longest = max(longest, length)
            copies.append((index, index + length))
            copies.append((start, end))

covered = 0
reach = 0  # one past the covered letters so far, in order
for low, high in sorted(copies):
    low = max(low, reach, 0)
    high = min(high, letters)
    if high > low:
        covered += high - low
    reach = max(reach, high)

with open(snakemake.output[0], "w") as line:
    line.write(f"{genome}\t{records}\t{letters}\t{covered}\t{longest}\n")
