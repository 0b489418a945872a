# Screen-text timings for scripts/bench.sh, run by our wish and by Debian's alike:
#   wish bench_tk.tcl FAMILY ?LINES_FILE?
# prints the script library Tk runs with ("tk_library PATH"), then one line:
# "bengali_measure_us N bengali_distinct_us N latin_measure_us N tree_ms N ...".
#   bengali_measure_us, latin_measure_us: one `font measure` of a 40-character line in the
#     widget font (FAMILY, 10 points, held by a widget as in the application), per call over
#     many calls of the same line;
#   bengali_distinct_us: the same per call over 20,000 lines of 40 characters whose words never
#     repeat, each measured once (what a cache of shaped text cannot help with); LINES_FILE, if
#     given, receives these lines, one a line, for HarfBuzz's own time on them (hb-shape);
#   tree_ms: inserting 10,000 Bengali names (name and company columns) into a mapped
#     ttk::treeview, then `update idletasks`.
# and the long and degenerate lines, each in ms up to `update`:
#   label_wrap_ms: a label of 50,000 Bengali characters (words) with -wraplength 300;
#   text_charwrap_ms: a text widget (-wrap char) given 20,000 Bengali characters with no space;
#   note_key_ms: one keystroke (a letter inserted before the end) in a text widget holding
#     20,000 Bengali characters (words), per keystroke over 20;
#   hasanta_ms: "ক" and 20,000 hasantas inserted into a text widget;
#   hasanta_key_ms: one Left key in an entry holding "ক" and 10,000 hasantas, per key over 20;
#   underline_ms: a 20,000-character Latin line with 1,000 underlined ranges in a text widget;
#   canvas_ms: a canvas text item of 200,000 Bengali characters in words that never repeat,
#     -width 300, created and shown; canvas_recolour_ms: the same item given another -fill and
#     shown again (laid out and drawn anew). With LINES_FILE, LINES_FILE.canvas receives that
#     text as one line (HarfBuzz's own time on it, hb-shape).
set family [lindex $argv 0]
set lines_file [lindex $argv 1]
puts "tk_library $tk_library"
font create benchfont -family $family -size 10
# Held by a widget, as the application's fonts are: a font no widget holds is built anew for
# every `font measure`, which would time font creation.
label .fontholder -font benchfont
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
# `count` lines of `length` characters whose words never repeat: word i spells i + 900 in base
# 30 with consonants, some with a vowel sign.
proc distinct_lines {count length} {
  set consonants {ক খ গ ঘ চ ছ জ ঝ ট ঠ ড ঢ ণ ত থ দ ধ ন প ফ ব ভ ম য র ল শ ষ স হ}
  set signs [list "" া ি ী ু ে ো]
  set out {}
  set i 0
  while {[llength $out] < $count} {
    set line ""
    while {[string length $line] < $length} {
      set d 0
      for {set n [expr {$i + 900}]} {$n > 0} {set n [expr {$n / 30}]} {
        append line [lindex $consonants [expr {$n % 30}]][lindex $signs [expr {($n + $d) % 7}]]
        incr d
      }
      append line " "
      incr i
    }
    lappend out [string range $line 0 $length-1]
  }
  return $out
}
# `length` characters of such words.
proc distinct_words {length} {
  set consonants {ক খ গ ঘ চ ছ জ ঝ ট ঠ ড ঢ ণ ত থ দ ধ ন প ফ ব ভ ম য র ল শ ষ স হ}
  set signs [list "" া ি ী ু ে ো]
  set out ""
  set chars 0
  for {set i 0} {$chars < $length} {incr i} {
    set d 0
    for {set n [expr {$i + 900}]} {$n > 0} {set n [expr {$n / 30}]} {
      set sign [lindex $signs [expr {($n + $d) % 7}]]
      append out [lindex $consonants [expr {$n % 30}]]$sign
      incr chars [expr {$sign eq "" ? 1 : 2}]
      incr d
    }
    append out " "
    incr chars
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

destroy .tree

# Milliseconds `script` takes, run in the caller's scope.
proc ms {script} {
  set t0 [clock microseconds]
  uplevel 1 $script
  return [expr {([clock microseconds] - $t0) / 1000.0}]
}
# Milliseconds per press of `keysym` in widget `w`, each followed by `update`, over 20 presses;
# `w` is destroyed after.
proc per_key_ms {w keysym} {
  focus -force $w
  update
  set total [ms {
    foreach _ [lrepeat 20 {}] {
      event generate $w <KeyPress> -keysym $keysym
      update
    }
  }]
  destroy $w
  return [expr {$total / 20}]
}
# `length` characters of `text` repeated.
proc repeated {text length} {
  return [string range [string repeat $text [expr {$length / [string length $text] + 1}]] 0 $length-1]
}
set words "কাস্টমস শুল্ক ও ভ্যাট, চট্টগ্রাম বন্দর, মেসার্স রহিম ট্রেডার্স। "
set no_space "কাস্টমসশুল্কভ্যাটচট্টগ্রামবন্দরমেসার্সরহিমট্রেডার্স"

set label_wrap_ms [ms {
  label .label -font benchfont -text [repeated $words 50000] -wraplength 300 -justify left
  place .label -x 0 -y 0
  update
}]
destroy .label

set text_charwrap_ms [ms {
  text .text -font benchfont -wrap char -width 60 -height 30
  pack .text
  .text insert end [repeated $no_space 20000]
  update
}]
destroy .text

text .note -font benchfont -wrap word -width 60 -height 30
pack .note
.note insert end [repeated $words 20000]
.note mark set insert end-2c
set note_key_ms [per_key_ms .note a]

set hasanta_ms [ms {
  text .text -font benchfont -width 60 -height 30
  pack .text
  .text insert end "ক[string repeat \u09CD 20000]"
  update
}]
destroy .text

entry .entry -font benchfont -width 60
pack .entry
.entry insert end "ক[string repeat \u09CD 10000]"
set hasanta_key_ms [per_key_ms .entry Left]

set underline_ms [ms {
  text .text -font benchfont -wrap none -width 60 -height 30
  .text tag configure line -underline 1
  pack .text
  .text insert end [repeated "Customs duty and VAT paid " 20000]
  for {set i 0} {$i < 1000} {incr i} {
    .text tag add line 1.[expr {$i * 20}] 1.[expr {$i * 20 + 10}]
  }
  update
}]
destroy .text

set canvas_text [distinct_words 200000]
canvas .canvas -width 400 -height 300
pack .canvas
update
set canvas_ms [ms {
  .canvas create text 0 0 -text $canvas_text -width 300 -font benchfont -anchor nw -tags t
  update
}]
set canvas_recolour_ms [ms {
  .canvas itemconfigure t -fill red
  update
}]
destroy .canvas

set distinct [distinct_lines 20000 40]
if {$lines_file ne ""} {
  set out [open $lines_file w]
  fconfigure $out -encoding utf-8
  puts -nonewline $out [join $distinct \n]\n
  close $out
  set out [open $lines_file.canvas w]
  fconfigure $out -encoding utf-8
  puts $out $canvas_text
  close $out
}
puts [format "bengali_measure_us %.3f bengali_distinct_us %.3f latin_measure_us %.3f tree_ms %.1f\
  label_wrap_ms %.1f text_charwrap_ms %.1f note_key_ms %.2f hasanta_ms %.1f hasanta_key_ms %.2f\
  underline_ms %.1f canvas_ms %.1f canvas_recolour_ms %.1f" \
  [per_call_us $bengali] [distinct_per_call_us $distinct] \
  [per_call_us $latin] $tree_ms $label_wrap_ms $text_charwrap_ms $note_key_ms $hasanta_ms \
  $hasanta_key_ms $underline_ms $canvas_ms $canvas_recolour_ms]
exit
