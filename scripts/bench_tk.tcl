# Screen-text timings for scripts/bench.sh, run by our wish and by Debian's alike:
#   wish bench_tk.tcl FAMILY
# prints one line: "bengali_measure_us N bengali_distinct_us N latin_measure_us N tree_ms N".
#   bengali_measure_us, latin_measure_us: one `font measure` of a 40-character line in the
#     widget font (FAMILY, 10 points), per call over many calls of the same line;
#   bengali_distinct_us: the same per call over 20,000 different lines of that length, each
#     measured once (what a cache of shaped text cannot help with);
#   tree_ms: inserting 10,000 Bengali names (name and company columns) into a mapped
#     ttk::treeview, then `update idletasks`.
set family [lindex $argv 0]
font create benchfont -family $family -size 10
ttk::style configure Treeview -font benchfont
ttk::style configure Treeview.Heading -font benchfont
wm geometry . 900x700+0+0
update

set digits {০ ১ ২ ৩ ৪ ৫ ৬ ৭ ৮ ৯}
proc bengali_number {n} {
  global digits
  set out ""
  foreach d [split $n ""] { append out [lindex $digits $d] }
  return $out
}

proc per_call_us {text} {
  font measure benchfont $text
  set best {}
  foreach _ {1 2 3} {
    set us [lindex [time {font measure benchfont $text} 20000] 0]
    if {$best eq {} || $us < $best} { set best $us }
  }
  return $best
}

set bengali "মেসার্স রহিম ট্রেডার্স, কাস্টমস ও ভ্যাট।"
# `count` different lines: the line with its last five code points replaced by a five-digit
# number in Bengali digits, so each is as long as the line.
proc distinct_lines {line count} {
  set head [string range $line 0 end-5]
  set out {}
  for {set i 0} {$i < $count} {incr i} {
    lappend out "$head[bengali_number [format %05d $i]]"
  }
  return $out
}
proc distinct_per_call_us {lines} {
  set t0 [clock microseconds]
  foreach line $lines { font measure benchfont $line }
  return [expr {double([clock microseconds] - $t0) / [llength $lines]}]
}

set latin "Messrs Rahim Traders, Customs Duty & VAT"

# 10,000 distinct names: 10 x 10 x 100, the last part a number in Bengali digits.
set first {রহিম করিম আবদুল মোহাম্মদ ফাতেমা নাসরিন সুমাইয়া তানভীর শফিকুল মাহমুদা}
set last {ইসলাম হোসেন চৌধুরী রহমান খাতুন আক্তার ভট্টাচার্য মজুমদার সরকার তালুকদার}
set kind {ট্রেডার্স এন্টারপ্রাইজ ইন্টারন্যাশনাল {শিপিং লাইনস} {কাস্টমস এজেন্ট}}
set rows {}
for {set i 0} {$i < 10000} {incr i} {
  set a [lindex $first [expr {$i % 10}]]
  set b [lindex $last [expr {($i / 10) % 10}]]
  set c [lindex $kind [expr {$i % 5}]]
  set n [bengali_number [expr {$i / 100}]]
  lappend rows [list "$a $b $n" "মেসার্স $b $c"]
}

ttk::treeview .tree -columns {name company} -show headings
.tree heading name -text "নাম"
.tree heading company -text "প্রতিষ্ঠান"
pack .tree -fill both -expand 1
update

set t0 [clock microseconds]
foreach row $rows { .tree insert {} end -values $row }
update idletasks
set tree_ms [expr {([clock microseconds] - $t0) / 1000.0}]

puts [format "bengali_measure_us %.3f bengali_distinct_us %.3f latin_measure_us %.3f tree_ms %.1f" \
  [per_call_us $bengali] [distinct_per_call_us [distinct_lines $bengali 20000]] \
  [per_call_us $latin] $tree_ms]
exit
