// A page of the host program: it reads the save button's data, follows its changes, and shows
// what a refused call looks like from the page.
var answer = orrery.getData({ childid: 101 });
console.log("getData 101: code " + answer.code + ", result " + answer.result);

orrery.addWatch({ childid: 101 }, function (text) {
    console.log("callback: " + text);
});

try {
    orrery.getData({ childid: "x" });
} catch (e) {
    console.log("refused: " + e.name + ": " + e.message);
}
