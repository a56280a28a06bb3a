# What both workflow tests share: three genomes to run the workflow on, and
# the check of its merged files against one run over each whole genome.
# Sourced; `fail` is the caller's.

# Writes two small genomes with repeats of their own into FOLDER, and a
# sample sheet FOLDER/samples.tsv of them and E. coli, where genome two has
# a search and a number of shards of its own and genome one its threads.
write_genomes() {
  python3 - "$1" <<'PY'
import random, sys
random.seed(7)
def letters(n): return "".join(random.choice("ACGT") for _ in range(n))
one = letters(30000); one = one[:12000] + one[2000:5000] + one[15000:]
two = letters(8000)
with open(f"{sys.argv[1]}/one.fa", "w") as f: f.write(">one\n" + one + "\n")
with open(f"{sys.argv[1]}/two.fa", "w") as f: f.write(">two_a\n" + two + "\n>two_b\n" + two[1000:4000] + letters(500) + "\n")
PY
  printf 'genome\tpath\tsearch\tshards\tthreads\none\t%s\t\t\t1\ntwo\t%s\t--tandem --length 16\t2\t\necoli\t%s\t\t\t\n' \
    "$1/one.fa" "$1/two.fa" /usr/share/doc/ragout/examples/E.Coli/references/MG1655-K12.fasta.gz > "$1/samples.tsv"
}

# Each genome's merged records and BEDPE in FOLDER/results against one run
# of CLI over the whole genome with the genome's search in the sheet, or
# else SEARCH.
check_against_one_run() {
  local folder=$1 cli=$2 genome file search
  for genome in one two ecoli; do
    file=$(awk -F '\t' -v g=$genome '$1 == g { print $2 }' "$folder/samples.tsv")
    search=$(awk -F '\t' -v g=$genome -v s="$3" '$1 == g { print ($3 == "" ? s : $3) }' "$folder/samples.tsv")
    # shellcheck disable=SC2086  # the search is words
    "$cli" -q "$file" $search -o "$folder/whole.rec" --bedpe "$folder/whole.bedpe"
    cmp "$folder/whole.rec" "$folder/results/$genome/repeats.txt" || fail "$genome: the merged records differ from one run's"
    cmp "$folder/whole.bedpe" "$folder/results/$genome/repeats.bedpe" || fail "$genome: the merged BEDPE differs from one run's"
  done
}
