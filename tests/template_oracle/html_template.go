// SPDX-License-Identifier: MIT

// The other side of the differential test of the templates: Go's
// html/template renders the same templates with the same values.
//
// Standard input, a line each (every text as "x" and its bytes in
// hexadecimal, so that an empty one is a field too):
//
//	T xHEX           a template, in Go's syntax, for the renders after it
//	S NAME xHEX      a string value of the next render
//	I NAME DECIMAL   an integer value
//	B NAME 0|1       a boolean value
//	E                the render: its values are complete
//
// Standard output: for each E a line, the page in hexadecimal, or "!"
// and the error when the template is refused or cannot run.
package main

import (
	"bufio"
	"bytes"
	"encoding/hex"
	"fmt"
	"html/template"
	"os"
	"strconv"
	"strings"
)

type state struct {
	page     *template.Template
	parseErr error
	values   map[string]interface{}
}

func (s *state) render(out *bufio.Writer) {
	defer func() { s.values = map[string]interface{}{} }()
	if s.parseErr != nil {
		fmt.Fprintf(out, "!%s\n", oneLine(s.parseErr.Error()))
		return
	}
	var page bytes.Buffer
	if err := s.page.Execute(&page, s.values); err != nil {
		fmt.Fprintf(out, "!%s\n", oneLine(err.Error()))
		return
	}
	fmt.Fprintf(out, "%s\n", hex.EncodeToString(page.Bytes()))
}

func oneLine(text string) string {
	return strings.ReplaceAll(text, "\n", " ")
}

func mustHex(field string) string {
	text, err := hex.DecodeString(strings.TrimPrefix(field, "x"))
	if err != nil || !strings.HasPrefix(field, "x") {
		fmt.Fprintf(os.Stderr, "html_template: bad hexadecimal %q\n", field)
		os.Exit(2)
	}
	return string(text)
}

func (s *state) take(fields []string, out *bufio.Writer) {
	switch {
	case fields[0] == "T" && len(fields) == 2:
		s.page, s.parseErr = template.New("page").Parse(mustHex(fields[1]))
	case fields[0] == "S" && len(fields) == 3:
		s.values[fields[1]] = mustHex(fields[2])
	case fields[0] == "I" && len(fields) == 3:
		number, err := strconv.ParseInt(fields[2], 10, 64)
		if err != nil {
			fmt.Fprintf(os.Stderr, "html_template: bad integer %q\n", fields[2])
			os.Exit(2)
		}
		s.values[fields[1]] = number
	case fields[0] == "B" && len(fields) == 3:
		s.values[fields[1]] = fields[2] == "1"
	case fields[0] == "E" && len(fields) == 1:
		s.render(out)
	default:
		fmt.Fprintf(os.Stderr, "html_template: bad line %q\n", strings.Join(fields, " "))
		os.Exit(2)
	}
}

func main() {
	in := bufio.NewScanner(os.Stdin)
	in.Buffer(make([]byte, 1<<20), 1<<26)
	out := bufio.NewWriter(os.Stdout)
	defer out.Flush()
	s := &state{values: map[string]interface{}{}}
	for in.Scan() {
		fields := strings.Fields(in.Text())
		if len(fields) > 0 {
			s.take(fields, out)
		}
	}
	if err := in.Err(); err != nil {
		fmt.Fprintf(os.Stderr, "html_template: %v\n", err)
		os.Exit(2)
	}
}
